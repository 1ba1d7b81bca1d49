// The host's check of its own hearing: what each sequence of checks concludes. Each step is one
// call of HearingCheck::Check: whether the previous probe's notice came back before it, which
// hook the host holds, what "Handle" holds; after it, a probe goes out while a hook is held.
#include "host/client/hearing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {
namespace {

constexpr std::uintptr_t kHook = 0xC0DE;
constexpr std::uintptr_t kNewHook = 0xBEEF;

struct Step {
  bool answered;  // the previous probe's notice arrived before this check
  std::uintptr_t hook;
  HandleLook look;
  HearingStatus expected;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

constexpr HandleLook kMine = HandleLook::kMainWindow;
constexpr HandleLook kOther = HandleLook::kOtherWindow;
constexpr HandleLook kNone = HandleLook::kNoValue;
using S = HearingStatus;

TEST(HearingDecision, Sequences) {
  const Case cases[] = {
      {"a live hook is heard from the second check on",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kMine, S::kHearing},
        {true, kHook, kMine, S::kHearing}}},
      {"a hook that never answers is removed after two probes",
       {{false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kHookSilent}}},
      {"a hook removed while heard: one silent probe is no finding, two are",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kMine, S::kHearing},
        {false, kHook, kMine, S::kHearing},
        {false, kHook, kMine, S::kHookSilent},
        {false, kHook, kMine, S::kHookSilent}}},
      {"a late notice (it waited behind others) makes it hear again",
       {{false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kHookSilent},
        {true, kHook, kMine, S::kHearing}}},
      {"one empty look (a save of the file) is no finding",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kNone, S::kHearing},
        {true, kHook, kMine, S::kHearing},
        {true, kHook, kNone, S::kHearing},
        {true, kHook, kMine, S::kHearing}}},
      {"\"Handle\" empty in two looks in a row",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kNone, S::kHearing},
        {true, kHook, kNone, S::kHandleMissing},
        {true, kHook, kMine, S::kHearing}}},
      {"\"Handle\" names another window in two looks in a row; that wins over a silent hook",
       {{false, kHook, kOther, S::kNotChecked},
        {false, kHook, kOther, S::kHandleElsewhere},
        {false, kHook, kOther, S::kHandleElsewhere},
        {false, kHook, kMine, S::kHookSilent}}},
      {"another window, then no value: two odd looks in a row, judged by the latest",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kOther, S::kHearing},
        {true, kHook, kNone, S::kHandleMissing}}},
      {"no hook: nothing to judge, and no probe goes out",
       {{false, 0, kMine, S::kNoHook}, {false, 0, kNone, S::kNoHook}}},
      {"a new hook starts afresh: the old one's silence does not count",
       {{false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kNotChecked},
        {false, kHook, kMine, S::kHookSilent},
        {false, kNewHook, kMine, S::kNotChecked},
        {true, kNewHook, kMine, S::kHearing}}},
      {"removed by the host, installed again",
       {{false, kHook, kMine, S::kNotChecked},
        {true, kHook, kMine, S::kHearing},
        {false, 0, kMine, S::kNoHook},
        {false, kHook, kMine, S::kNotChecked}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HearingDecision decision;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("check " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      if (step.answered) decision.ProbeAnswered();
      EXPECT_EQ(decision.Judge(step.hook, step.look), step.expected);
      EXPECT_EQ(decision.status(), step.expected);
      if (step.hook != 0) decision.ProbeSent();
    }
  }
}

TEST(HearingDecision, DeafOnlyForWhatShowsDeafness) {
  for (S status : {S::kNotChecked, S::kHearing, S::kNoHook, S::kNoProbe}) {
    EXPECT_FALSE(IsDeaf(status)) << Describe(status);
  }
  for (S status : {S::kHookSilent, S::kHandleElsewhere, S::kHandleMissing}) {
    EXPECT_TRUE(IsDeaf(status)) << Describe(status);
  }
}

// "Handle" is judged as the companions read it, not by its spelling.
TEST(HearingLook, ValuesAsTheirReadersSeeThem) {
  constexpr std::uint32_t kMain = 66204;  // 0x1029C
  const struct {
    const wchar_t* hook_value;
    const wchar_t* assistant_value;
    HandleLook expected;
  } cases[] = {
      {L"66204", L"66204", kMine},
      {L" 66204", L"+066204", kMine},     // other spellings of the same number
      {L"66204\r", L"66204;old", kMine},  // readers stop at the first non-digit
      {L"66205", L"66204", kOther},
      {L"66204", L"66205", kOther},
      {L"4295033500", L"66204", kMine},   // 2^32 + 66204: the hook library's reading wraps
      {L"66204", L"4295033500", kOther},  // Sidecar64's saturates
      {L"", L"66204", kNone},
      {L"66204", L"none", kNone},  // reads as 0: no window
      {L"-0", L"66204", kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookOfHandleValues(c.hook_value, c.assistant_value, kMain), c.expected)
        << c.hook_value << " / " << c.assistant_value;
  }
  // A handle above 0x7FFFFFFF is stored as a negative number; both readers give its 32 bits.
  EXPECT_EQ(LookOfHandleValues(L"-2147418113", L"-2147418113", 0x8000FFFFu), kMine);
}

}  // namespace
}  // namespace quillon
