#include "host/standin/settings_saver.h"

#include <string>

#include "host/client/win32_liveness.h"
#include "host/contract.h"

namespace quillon::standin {

bool SettingsSaver::SaveIfDue(ULONGLONG now) {
  if (period_ms_ == 0 || now < next_) return true;
  next_ = now + period_ms_;
  ++saves_;
  const std::wstring value = std::to_wstring(saves_);
  bool ok = true;
  const ULONGLONG began = ::GetTickCount64();
  for (const wchar_t* file :
       {contract::HookSettingsFile<wchar_t>, contract::AssistantSettingsFile<wchar_t>}) {
    const std::wstring path = HostSettingsPath(file);
    for (unsigned key = 1; key <= keys_; ++key) {
      const std::wstring name = L"Option" + std::to_wstring(key);
      ok = !path.empty() &&
           ::WritePrivateProfileStringW(contract::LivenessSection<wchar_t>, name.c_str(),
                                        value.c_str(), path.c_str()) &&
           ok;
    }
  }
  const ULONGLONG took = ::GetTickCount64() - began;
  if (took > longest_ms_) longest_ms_ = took;
  return ok;
}

}  // namespace quillon::standin
