#include "host/client/hearing.h"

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
