#include "host/client/hearing.h"

#include "host/client/handle_text.h"

namespace quillon {

HearingStatus HearingDecision::Judge(std::uintptr_t hook, HandleLook look) {
  if (hook != hook_) {  // another hook (or none): what the old one answered says nothing
    hook_ = hook;
    unanswered_ = 0;
    answered_ = false;
  }
  const HandleLook previous = last_look_;
  last_look_ = look;
  if (hook == 0) return status_ = HearingStatus::kNoHook;
  if (look != HandleLook::kMainWindow && previous != HandleLook::kMainWindow) {
    return status_ = look == HandleLook::kOtherWindow ? HearingStatus::kHandleElsewhere
                                                      : HearingStatus::kHandleMissing;
  }
  if (unanswered_ >= kUnansweredProbesForDeaf) return status_ = HearingStatus::kHookSilent;
  // One unanswered probe, or one odd look, is no finding yet.
  return status_ = answered_ ? HearingStatus::kHearing : HearingStatus::kNotChecked;
}

void HearingDecision::ProbeAnswered() {
  unanswered_ = 0;
  answered_ = true;
}

HandleLook LookOfHandleValues(const wchar_t* hook_value, const wchar_t* assistant_value,
                              std::uint32_t main_window) {
  const std::uint32_t read_by_hook = ParseHandleWrapping(hook_value);
  const auto read_by_assistant = static_cast<std::uint32_t>(ParseHandleSaturating(assistant_value));
  if (read_by_hook == 0 || read_by_assistant == 0) return HandleLook::kNoValue;
  if (read_by_hook != main_window || read_by_assistant != main_window) {
    return HandleLook::kOtherWindow;
  }
  return HandleLook::kMainWindow;
}

bool IsDeaf(HearingStatus status) {
  return status == HearingStatus::kHookSilent || status == HearingStatus::kHandleElsewhere ||
         status == HearingStatus::kHandleMissing;
}

const char* Describe(HearingStatus status) {
  switch (status) {
    case HearingStatus::kNotChecked:
      return "not checked yet: no probe has come back";
    case HearingStatus::kHearing:
      return "hearing: the probe came back and \"Handle\" names the main window";
    case HearingStatus::kNoHook:
      return "no hook installed";
    case HearingStatus::kHookSilent:
      return "deaf: the probes get no notice; the hook was removed (by a watchdog or another "
             "program)";
    case HearingStatus::kHandleElsewhere:
      return "deaf: \"Handle\" names another window";
    case HearingStatus::kHandleMissing:
      return "deaf: \"Handle\" is empty or cannot be read";
    case HearingStatus::kNoProbe:
      return "the probe window cannot be created";
  }
  return "unknown";
}

}  // namespace quillon
