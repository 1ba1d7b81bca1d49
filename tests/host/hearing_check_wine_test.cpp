// The host's check of its own hearing with the shipped 32-bit Tallyhook under Wine: it hears its
// live hook, and goes deaf when another party removes the hook (as an armed program's watchdog
// does, with the handle from the dialog's property) or when "Handle" stops naming its main
// window; IconHook::Installed() meanwhile still says true, which is all the kit can know there.
//
//   host_hearing_check_wine_test <Tallyhook.dll>
#include "host/client/win32_hearing_check.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/client/win32_liveness.h"
#include "host/contract.h"
#include "host/shell/message_pump.h"
#include "host/shell/shell_chain.h"
#include "tests/support/plain_window.h"
#include "tests/support/settings_files.h"
#include "tests/support/test_paths.h"

namespace quillon {
namespace {

std::wstring g_library;  // from the command line

// A host as the documentation starts one: main window, dialog, "Handle", hook; and its check.
struct Host {
  test::SettingsBackup settings;
  UniqueWindow main_window{test::MakePlainWindow(L"host main window")};
  std::unique_ptr<shell::ShellChain> chain =
      shell::ShellChain::Create({.dialogTitle = contract::DialogTitle<wchar_t>});
  IconHook hook;
  HearingCheck check{main_window.Get()};

  bool Start() {
    return main_window && chain != nullptr && WriteLivenessValue(main_window.Get()) &&
           hook.Install(chain->dialog(), g_library) == HookStatus::kInstalled;
  }

  // One call of the check, then the host's loop for a while, which hands every notice to the
  // check first (a real host does the same in its dialog procedure).
  HearingStatus CheckThenPump() {
    const HearingStatus status = check.Check(hook);
    shell::PumpMessagesFor(400, [&](const MSG& msg) {
      if (msg.hwnd == chain->dialog() && msg.message == contract::kNoticeMessage &&
          msg.lParam == contract::kNoticeLParam) {
        check.TakeNotice(reinterpret_cast<HWND>(msg.wParam));
      }
    });
    return status;
  }

  // Checks until `wanted` or `calls` calls have gone by; the last status.
  HearingStatus CheckUntil(HearingStatus wanted, int calls) {
    HearingStatus status = HearingStatus::kNotChecked;
    for (int i = 0; i < calls && status != wanted; ++i) status = CheckThenPump();
    return status;
  }
};

// What another party does to a hearing host, and what the host's check must then say. Deafness
// must show within three calls (two unanswered probes, or two looks in a row, plus the one that
// was out when it began).
struct Case {
  const char* name;
  std::function<void(Host&)> act;
  HearingStatus expected;
  bool hook_held_after;  // what IconHook::Installed() says afterwards
};

TEST(HearingCheck, HearsUntilSomeoneElseMakesItDeaf) {
  UniqueWindow other_window(test::MakePlainWindow(L"another host's main window"));
  ASSERT_TRUE(other_window);
  const Case cases[] = {
      {"nothing happens", [](Host&) {}, HearingStatus::kHearing, true},
      {"a watchdog-like party on another thread unhooks the handle from the property",
       [](Host& host) {
         const auto hook = reinterpret_cast<HHOOK>(
             ::GetPropW(host.chain->dialog(), contract::HookProperty<wchar_t>));
         BOOL unhooked = FALSE;
         std::thread([&] { unhooked = ::UnhookWindowsHookEx(hook); }).join();
         EXPECT_TRUE(unhooked);
       },
       HearingStatus::kHookSilent, true},
      {"\"Handle\" names another window (a second instance wrote its own)",
       [&](Host&) { ASSERT_TRUE(WriteLivenessValue(other_window.Get())); },
       HearingStatus::kHandleElsewhere, true},
      {"\"Handle\" is cleared", [](Host&) { ASSERT_TRUE(ClearLivenessValue()); },
       HearingStatus::kHandleMissing, true},
      {"the host removes its hook itself: not deaf, nothing to hear",
       [](Host& host) { host.hook.Remove(); }, HearingStatus::kNoHook, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.check.ProbeWindow(), nullptr);  // made by the first check, on this thread
    ASSERT_EQ(host.CheckUntil(HearingStatus::kHearing, 4), HearingStatus::kHearing);
    EXPECT_NE(host.check.ProbeWindow(), nullptr);
    c.act(host);
    const HearingStatus status = host.CheckUntil(c.expected, 3);
    EXPECT_EQ(status, c.expected) << Describe(status);
    // It stays what it found: later calls do not flip back by themselves.
    EXPECT_EQ(host.CheckThenPump(), c.expected);
    EXPECT_EQ(host.check.Status(), c.expected);
    EXPECT_EQ(host.hook.Installed(), c.hook_held_after);
  }
}

// The probe's notice is the check's alone; any other window's notice is the host's.
TEST(HearingCheck, TakesOnlyTheProbesNotice) {
  Host host;
  ASSERT_TRUE(host.Start());
  EXPECT_FALSE(host.check.TakeNotice(host.main_window.Get()));  // no probe window yet
  host.check.Check(host.hook);
  EXPECT_FALSE(host.check.TakeNotice(host.main_window.Get()));
  EXPECT_FALSE(host.check.TakeNotice(nullptr));
  EXPECT_TRUE(host.check.TakeNotice(host.check.ProbeWindow()));
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_hearing_check_wine_test <Tallyhook.dll>\n");
    return 2;
  }
  quillon::g_library = quillon::test::WindowsPath(argv[1]);
  return RUN_ALL_TESTS();
}
