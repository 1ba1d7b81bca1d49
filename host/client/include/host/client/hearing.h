// Whether the host still hears from its hook: the decision of HearingCheck
// (win32_hearing_check.h), apart from Windows so that it is tested with plain values.
//
// A host goes deaf without being told in two ways: "Handle" stops naming its main window (another
// writer replaced or cleared it), or an armed program's watchdog removes its hook (any process
// may unhook it). At each check the host looks at "Handle" and sends a probe that its own copy of
// the hook library answers with a notice, if the hook is still there; the notice is posted, so
// the next check judges it. One look proves nothing: a save of the settings file leaves it empty
// for a moment, and a probe's notice may still wait in the queue behind others. So each kind of
// deafness is reported only when two checks in a row found it.
#ifndef QUILLON_HOST_CLIENT_HEARING_H
#define QUILLON_HOST_CLIENT_HEARING_H

#include <cstdint>

namespace quillon {

enum class HearingStatus {
  kNotChecked,       // no probe has come back yet
  kHearing,          // a probe came back lately and "Handle" names the main window
  kNoHook,           // the host holds no hook (not installed, or removed by the host itself)
  kHookSilent,       // deaf: two probes in a row got no notice; the hook was removed
  kHandleElsewhere,  // deaf: "Handle" names another window, two looks in a row
  kHandleMissing,    // deaf: "Handle" is empty or unreadable, two looks in a row
  kNoProbe,          // the probe window could not be created: nothing can be judged
};

const char* Describe(HearingStatus status);
// kHookSilent, kHandleElsewhere and kHandleMissing.
bool IsDeaf(HearingStatus status);

// What "Handle" holds, in the worse of the two settings files.
enum class HandleLook { kMainWindow, kOtherWindow, kNoValue };

// The look of the two files' values as their readers see them: QuillonFree.cfg by the hook
// library's rule, Quillon.cfg by Sidecar64's (handle_text.h). A value that a reader takes for the
// main window counts as the main window whatever its spelling (" 42", "+042"); one that reads as
// 0 names no window. `main_window` is the handle's low 32 bits, which are all that is stored.
HandleLook LookOfHandleValues(const wchar_t* hook_value, const wchar_t* assistant_value,
                              std::uint32_t main_window);

// Probes that may go unanswered before the hook counts as removed.
inline constexpr unsigned kUnansweredProbesForDeaf = 2;

class HearingDecision {
 public:
  // A check: `hook` is the hook the host holds (0: none), `look` what "Handle" holds now.
  // Returns the status; a probe is due when the host holds a hook (ProbeSent after sending).
  HearingStatus Judge(std::uintptr_t hook, HandleLook look);
  void ProbeSent() { ++unanswered_; }
  // A probe's notice arrived (a late one too: the hook was there when it was sent).
  void ProbeAnswered();

  HearingStatus status() const { return status_; }

 private:
  std::uintptr_t hook_ = 0;
  unsigned unanswered_ = 0;  // probes sent since the last notice came back
  bool answered_ = false;    // a probe for this hook has come back
  HandleLook last_look_ = HandleLook::kMainWindow;
  HearingStatus status_ = HearingStatus::kNotChecked;
};

}  // namespace quillon

#endif  // QUILLON_HOST_CLIENT_HEARING_H
