// The stand-in host saves its options the way a host does: every so often, each value with its
// own profile call (WritePrivateProfileStringW), into both settings files, beside "Handle" in the
// same section. Each call rewrites the whole file, so a companion that reads "Handle" in between
// finds the file empty: the moment that the companions' second look is for.
#pragma once

#include <windows.h>

namespace quillon::standin {

class SettingsSaver {
 public:
  // Every `period_ms` (0: never), `keys` values.
  SettingsSaver(unsigned period_ms, unsigned keys) : period_ms_(period_ms), keys_(keys) {}

  // Saves when a save is due; false when one of its writes failed.
  bool SaveIfDue(ULONGLONG now);

  bool enabled() const { return period_ms_ != 0; }
  unsigned saves() const { return saves_; }
  // How long the slowest save took: the file is rewritten over and over for that long.
  ULONGLONG longest_save_ms() const { return longest_ms_; }

 private:
  unsigned period_ms_;
  unsigned keys_;
  ULONGLONG next_ = 0;
  unsigned saves_ = 0;
  ULONGLONG longest_ms_ = 0;
};

}  // namespace quillon::standin
