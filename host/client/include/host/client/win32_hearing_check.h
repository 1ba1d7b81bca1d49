// A check the host calls every few seconds to learn whether it still hears from its hook: whether
// "Handle" still names its main window in both settings files, and whether its hook is still in
// the system. Nothing else tells it: a watchdog in any hooked program may remove the hook, and
// IconHook::Installed() only says that the host has not removed it itself.
//
// The probe: a WM_SETICON that this thread sends to a hidden window of its own. The host's own
// copy of Tallyhook (the hook is global, so it runs for the host's threads too) posts a notice
// for it to the dialog, with wParam = the probe window, as long as the hook is there. The host
// hands every notice to TakeNotice first, in its message loop and in its dialog procedure (inside
// a modal loop notices arrive there); TakeNotice keeps the probe's and says so.
//
// Call Check and TakeNotice on the thread that pumps the dialog's messages (under Wine only a
// message sent by a window's own thread runs that thread's hook, so the probe window belongs to
// the thread that calls Check first). The decision is in hearing.h.
#ifndef QUILLON_HOST_CLIENT_WIN32_HEARING_CHECK_H
#define QUILLON_HOST_CLIENT_WIN32_HEARING_CHECK_H

#include <windows.h>

#include "host/client/hearing.h"
#include "host/client/win32_icon_hook.h"
#include "host/win32_handles.h"

namespace quillon {

class HearingCheck {
 public:
  explicit HearingCheck(HWND main_window) : main_window_(main_window) {}

  // Judges what the previous call's probe and the two files show, then sends the next probe.
  // Every few seconds (not more often than once a second: a probe's notice may wait behind
  // others). Deafness shows at the third call after it began, at the latest.
  HearingStatus Check(const IconHook& hook);
  // For every notice the dialog gets: true when it is the probe's (nothing else to do with it).
  bool TakeNotice(HWND window);

  HearingStatus Status() const { return status_; }
  HWND ProbeWindow() const { return probe_.Get(); }

 private:
  HandleLook LookAtHandle() const;

  HWND main_window_;
  UniqueWindow probe_;
  HearingDecision decision_;
  HearingStatus status_ = HearingStatus::kNotChecked;
};

}  // namespace quillon

#endif  // QUILLON_HOST_CLIENT_WIN32_HEARING_CHECK_H
