// The stand-in host ends at once when it is closed, or finds its stop file, while notices keep
// coming faster than it can serve them. WM_QUIT and WM_TIMER are taken only when no other posted
// message waits: a host that waited for WM_QUIT served the notices (and started Sidecar64 again,
// once that had seen the dead handle and ended) for as long as they came, and one that looked for
// its stop file only on WM_TIMER never looked.
// A second stand-in host started beside the first leaves the first's "Handle", hook and Sidecar64
// alone and ends at once, and the first host still hears from a hooked program afterwards.
//   host_standin_stop_wine_test <QuillonStandin.exe> <QuillonIconFlipper.exe>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/client/win32_assistant_process.h"
#include "host/client/win32_icon_hook.h"
#include "host/client/win32_liveness.h"
#include "host/contract.h"
#include "host/win32_handles.h"
#include "tests/support/child_process.h"
#include "tests/support/clean_run.h"
#include "tests/support/plain_window.h"
#include "tests/support/settings_files.h"
#include "tests/support/test_paths.h"

namespace quillon::test {
namespace {

const char* g_hostArgument = nullptr;
const char* g_flipperArgument = nullptr;

HWND WaitForDialog(const ChildProcess& host, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (host.Running() && std::chrono::steady_clock::now() < end) {
    const HWND dialog = FindHostDialog();
    if (dialog != nullptr) return dialog;
    Sleep(100);
  }
  return nullptr;
}

// How the host is asked to end.
enum class Stop { kClosed, kStopFile };

class StandinHostUnderNotices : public ::testing::TestWithParam<Stop> {};

TEST_P(StandinHostUnderNotices, EndsAtOnceWhileNoticesKeepComing) {
  SettingsBackup settings;
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring stop_file = std::wstring(temp) + L"quillon_standin_stop.txt";
  DeleteFileW(stop_file.c_str());
  ChildProcess host;
  ASSERT_TRUE(host.Start(WindowsPath(g_hostArgument).c_str(),
                         L"--scan-ms 0 --stop-file \"" + stop_file + L"\""));
  const HWND dialog = WaitForDialog(host, std::chrono::seconds(60));
  ASSERT_NE(dialog, nullptr) << "the host showed no dialog";
  const HWND main = host.FindWindowOf(L"QuillonStandinMain", std::chrono::seconds(10));
  ASSERT_NE(main, nullptr);
  const UniqueWindow subject(MakePlainWindow(L"notice subject"));
  ASSERT_TRUE(subject);

  // Far more notices than the host can serve (each one is a request to Sidecar64).
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      for (int i = 0; i < 50; ++i) {
        PostMessageW(dialog, contract::kNoticeMessage, reinterpret_cast<WPARAM>(subject.Get()),
                     contract::kNoticeLParam);
      }
      Sleep(1);
    }
  });
  Sleep(3000);
  if (GetParam() == Stop::kClosed) {
    // Sent, not posted: it is handled at the host's next GetMessage, not behind the backlog.
    EXPECT_NE(SendMessageTimeoutW(main, WM_CLOSE, 0, 0, SMTO_NORMAL, 20000, nullptr), 0);
  } else {
    const UniqueFileHandle file(CreateFileW(stop_file.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
  }
  const long code = host.WaitForExit(std::chrono::seconds(20));
  flooding = false;
  flood.join();
  host.Stop();
  DeleteFileW(stop_file.c_str());
  EXPECT_EQ(code, 0) << "-1: still running 20 s after it was asked to end";
  // It took Sidecar64 down with it.
  for (int i = 0; i < 50 && FindWindowW(contract::ReceiveClass<wchar_t>, nullptr) != nullptr; ++i) {
    Sleep(100);
  }
  EXPECT_EQ(FindWindowW(contract::ReceiveClass<wchar_t>, nullptr), nullptr);
}

std::wstring LivenessValueIn(const wchar_t* file_name) {
  wchar_t value[64] = {};
  GetPrivateProfileStringW(contract::LivenessSection<wchar_t>, contract::LivenessKey<wchar_t>, L"",
                           value, 64, SettingsFilePath(file_name).c_str());
  return value;
}

// What the first host has set up, as the companions see it.
struct HostState {
  std::wstring hook_value, assistant_value;
  HANDLE hook = nullptr;
  std::vector<DWORD> assistants;
  bool operator==(const HostState&) const = default;
};

HostState StateOf(HWND dialog) {
  return {LivenessValueIn(contract::HookSettingsFile<wchar_t>),
          LivenessValueIn(contract::AssistantSettingsFile<wchar_t>),
          GetPropW(dialog, contract::HookProperty<wchar_t>), AssistantProcessIds()};
}

// The notices for `window` that the host has logged ("notice     window 0x........  <path>").
int NoticesLogged(const std::wstring& log, HWND window) {
  char line[40];
  std::snprintf(line, sizeof line, "notice     window 0x%08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
  const std::string text = ReadFileText(log);
  int count = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// Waits while `host` runs until it has logged more than `seen` notices for `window`.
bool AwaitNotice(const ChildProcess& host, const std::wstring& log, HWND window, int seen,
                 std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (NoticesLogged(log, window) <= seen) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (host.WaitForExit(std::chrono::milliseconds(200)) != -1) return false;  // it ended
  }
  return true;
}

TEST(StandinHostTwice, SecondLeavesTheFirstAlone) {
  SettingsBackup settings;
  const std::wstring log = TempFolder(L"standin-twice") + L"first-host.log";
  ChildProcess first;
  ASSERT_TRUE(first.Start(WindowsPath(g_hostArgument).c_str(), L"--scan-ms 0", log));
  const HWND dialog = WaitForDialog(first, std::chrono::seconds(60));
  ASSERT_NE(dialog, nullptr) << "the first host showed no dialog";
  const HWND main = first.FindWindowOf(L"QuillonStandinMain", std::chrono::seconds(10));
  ASSERT_NE(main, nullptr);
  for (int i = 0; i < 300 && AssistantProcessIds().empty(); ++i) Sleep(100);
  const HostState before = StateOf(dialog);
  ASSERT_EQ(before.hook_value, LivenessText(main));
  ASSERT_NE(before.hook, nullptr);
  ASSERT_EQ(before.assistants.size(), 1u) << "the first host's Sidecar64 did not start";

  // A hooked program that the first host hears from before the second one starts: its library
  // is armed with the first host's hook, and its watchdog would remove that hook once "Handle"
  // no longer named a live window.
  ChildProcess flipper;
  ASSERT_TRUE(flipper.Start(WindowsPath(g_flipperArgument).c_str(),
                            L"--seconds 900 --windows 1 --period-ms 500"));
  const HWND flipping = flipper.FindWindowOf(L"QuillonIconFlipper", std::chrono::seconds(120));
  ASSERT_NE(flipping, nullptr) << "the flipper showed no window";
  ASSERT_TRUE(AwaitNotice(first, log, flipping, 0, std::chrono::seconds(60)))
      << "the first host got no notice from the flipper";

  ChildProcess second;
  ASSERT_TRUE(second.Start(WindowsPath(g_hostArgument).c_str(), L"--scan-ms 0"));
  EXPECT_EQ(second.WaitForExit(std::chrono::seconds(60)), 3) << "not told that another host runs";
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(StateOf(dialog), before) << "the second host changed the first one's setup";
  EXPECT_EQ(FindHostDialog(), dialog);

  // Past the flipper's next watchdog tick and its second look at a host that seemed gone: the
  // first host still hears of each icon change.
  constexpr auto kPastTick = std::chrono::milliseconds(contract::kWatchdogPeriodMs +
                                                       contract::kLivenessConfirmDelayMs + 2000);
  EXPECT_EQ(first.WaitForExit(kPastTick), -1) << "the first host ended";
  const int logged = NoticesLogged(log, flipping);
  EXPECT_TRUE(AwaitNotice(first, log, flipping, logged, std::chrono::seconds(20)))
      << "the first host hears no more from the flipper once the second host has left";
  EXPECT_TRUE(flipper.Running()) << "the hooked program ended";

  EXPECT_NE(SendMessageTimeoutW(main, WM_CLOSE, 0, 0, SMTO_NORMAL, 20000, nullptr), 0);
  EXPECT_EQ(first.WaitForExit(std::chrono::seconds(20)), 0);
  flipper.Stop();
  DeleteFileW(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(ClosedOrStopFile, StandinHostUnderNotices,
                         ::testing::Values(Stop::kClosed, Stop::kStopFile));

}  // namespace
}  // namespace quillon::test

int main(int argc, char** argv) {
  return quillon::test::RunAllTestsWithCleanRunLine(
      argc, argv, "host_standin_stop_wine_test <QuillonStandin.exe> <QuillonIconFlipper.exe>",
      {&quillon::test::g_hostArgument, &quillon::test::g_flipperArgument});
}
