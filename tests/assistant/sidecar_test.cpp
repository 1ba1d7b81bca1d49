// Sidecar64.exe end to end: a real requester process (this one) drives the handshake against the
// shipped program, and the watchdog reads real settings files in the prefix's application data.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/raw_requester.h"
#include "harness/reply_window.h"
#include "host/contract.h"
#include "host/win32_handles.h"
#include "tests/support/child_process.h"
#include "tests/support/crash_guard.h"
#include "tests/support/plain_window.h"
#include "tests/support/settings_files.h"
#include "tests/support/test_paths.h"

namespace {

namespace contract = quillon::contract;
namespace harness = quillon::harness;
namespace test = quillon::test;
using namespace std::chrono_literals;
using quillon::UniqueKernelHandle;

constexpr DWORD kSendTimeoutMs = 20000;
constexpr const wchar_t* kNotepad32 = L"C:\\windows\\syswow64\\notepad.exe";

// ---- handle texts ---------------------------------------------------------------------------

std::wstring Decimal(HWND window) {
  return std::to_wstring(static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
}

std::wstring Hex(HWND window) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08x",
                static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window) & 0xffffffffu));
  return text;
}

// A handle value that names no window at the moment.
HWND DeadWindow() {
  const harness::ReplyWindow gone;
  return gone.window();
}

// ---- the settings file --------------------------------------------------------------------

void WriteHandle(const std::wstring& value) {
  ASSERT_TRUE(test::WriteSettingsFile(contract::AssistantSettingsFile<wchar_t>, value));
}

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- the requester ------------------------------------------------------------------------

class SidecarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(replyWindow_, nullptr); }
  void TearDown() override {
    sidecar_.Stop();
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }

  // Every reply that reached the reply window since the last ExpectReply.
  std::vector<harness::Reply>& replies() { return requester_.replyWindow().replies(); }

  // Starts Sidecar64 with the reply window as the host's live main window.
  void StartSidecar() { StartSidecarWith(Decimal(replyWindow_)); }

  void StartSidecarWith(const std::wstring& handleText) {
    WriteHandle(handleText);
    StartSidecarAsIs();
  }

  void StartSidecarAsIs() {
    ASSERT_TRUE(sidecar_.Start(SIDECAR64_EXE));
    receiveWindow_ = sidecar_.FindWindowOf(contract::ReceiveClass<wchar_t>, 10s);
    ASSERT_NE(receiveWindow_, nullptr) << "no receive window appeared";
    wchar_t title[8] = L"x";
    GetWindowTextW(receiveWindow_, title, 8);
    EXPECT_STREQ(title, L"");
    EXPECT_FALSE(IsWindowVisible(receiveWindow_));
    mutex_ = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, contract::RequestMutex<wchar_t>);
    ASSERT_NE(mutex_, nullptr);
  }

  bool Send(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(receiveWindow_, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs,
                               &result) != 0;
  }
  bool SendNull() { return requester_.SendNull(receiveWindow_); }
  bool SendData(const void* data, DWORD bytes) {
    return requester_.SendData(receiveWindow_, data, bytes);
  }
  bool SendText(const std::wstring& text) { return requester_.SendText(receiveWindow_, text); }
  bool Request(const std::wstring& text) { return requester_.Request(receiveWindow_, text); }

  std::wstring GetPathRequest(HWND target) { return harness::GetPathText(replyWindow_, target); }

  // What a party waiting on the mutex gets right now; a free mutex is taken and given back.
  DWORD TryMutex(DWORD waitMs = 0) {
    const DWORD result = WaitForSingleObject(mutex_, waitMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex_);
    return result;
  }

  void ExpectReply(HWND target, const std::wstring& path) {
    ASSERT_EQ(replies().size(), 1u);
    const harness::Reply& reply = replies().front();
    EXPECT_EQ(reply.wParam, reinterpret_cast<WPARAM>(target));
    EXPECT_EQ(reply.dwData, reinterpret_cast<ULONG_PTR>(target));
    EXPECT_EQ(reply.cbData, (path.size() + 1) * sizeof(wchar_t));
    ASSERT_FALSE(reply.units.empty());
    EXPECT_EQ(reply.units.back(), L'\0');
    EXPECT_EQ(CompareStringOrdinal(reply.units.c_str(), -1, path.c_str(), -1, TRUE), CSTR_EQUAL)
        << "reply: " << std::string(reply.units.begin(), reply.units.end());
    replies().clear();
  }

  test::ChildProcess sidecar_;
  harness::RawRequester requester_{kSendTimeoutMs};
  const HWND replyWindow_ = requester_.window();
  HWND receiveWindow_ = nullptr;
  HANDLE mutex_ = nullptr;
};

using test::OwnPath;

// Sidecar64 still serves: a GetPath is answered, the mutex is free, the program runs.
#define EXPECT_STILL_SERVING()                                \
  do {                                                        \
    ASSERT_TRUE(sidecar_.Running()) << "Sidecar64 ended";     \
    ASSERT_TRUE(Request(GetPathRequest(replyWindow_)));       \
    ExpectReply(replyWindow_, OwnPath());                     \
    EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0)); \
  } while (false)

TEST_F(SidecarTest, GetPathAnswersWithTheImageOfTheWindowsProcess) {
  StartSidecar();
  ASSERT_TRUE(Request(GetPathRequest(replyWindow_)));
  ExpectReply(replyWindow_, OwnPath());
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));

  const HWND dead = DeadWindow();
  ASSERT_TRUE(Request(GetPathRequest(dead)));
  ExpectReply(dead, L"");
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));

  // Case, extra arguments and spacing do not matter; an unknown word gets no answer.
  ASSERT_TRUE(Request(L"  gETpATH\t" + Hex(replyWindow_) + L"   " + Hex(replyWindow_) + L" 0x1"));
  ExpectReply(replyWindow_, OwnPath());
  ASSERT_TRUE(Request(L"GetPathX " + Hex(replyWindow_) + L" " + Hex(replyWindow_)));
  EXPECT_TRUE(replies().empty());
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(SidecarTest, ARequestSentFromInsideAReplyIsServedAndBothRepliesArrive) {
  StartSidecar();
  const HWND dead = DeadWindow();
  // The first reply that arrives sends a further request from inside the reply, while Sidecar64
  // still waits in its own send.
  std::wstring nested = GetPathRequest(dead);
  requester_.replyWindow().OnNextReply([&] {
    COPYDATASTRUCT record{0, static_cast<DWORD>((nested.size() + 1) * sizeof(wchar_t)),
                          nested.data()};
    SendMessageW(receiveWindow_, WM_NULL, 0, 0);
    SendMessageW(receiveWindow_, WM_COPYDATA, reinterpret_cast<WPARAM>(replyWindow_),
                 reinterpret_cast<LPARAM>(&record));
  });
  ASSERT_TRUE(Request(GetPathRequest(replyWindow_)));
  // The nested request was answered while the outer reply was being delivered.
  ASSERT_EQ(replies().size(), 2u);
  const harness::Reply outer = replies()[0];
  replies().erase(replies().begin());
  ExpectReply(dead, L"");
  replies().push_back(outer);
  ExpectReply(replyWindow_, OwnPath());
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(SidecarTest, WithoutItsMutexItServesNoRequestButStillWatches) {
  // An object of another kind under the mutex's name makes the mutex's creation fail.
  const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, contract::RequestMutex<wchar_t>);
  ASSERT_NE(squatter, nullptr);
  WriteHandle(Decimal(replyWindow_));
  ASSERT_TRUE(sidecar_.Start(SIDECAR64_EXE));
  receiveWindow_ = sidecar_.FindWindowOf(contract::ReceiveClass<wchar_t>, 10s);
  ASSERT_NE(receiveWindow_, nullptr);
  ASSERT_TRUE(Request(GetPathRequest(replyWindow_)));
  EXPECT_TRUE(replies().empty());
  WriteHandle(L"0");
  PostMessageW(receiveWindow_, WM_TIMER, contract::kAssistantWatchdogTimerId, 0);
  EXPECT_EQ(sidecar_.WaitForExit(5s), 0);
  CloseHandle(squatter);
}

TEST_F(SidecarTest, ARequestWithoutWmNullIsStillServed) {
  StartSidecar();
  ASSERT_TRUE(SendText(GetPathRequest(replyWindow_)));
  ExpectReply(replyWindow_, OwnPath());
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(SidecarTest, MalformedRequestsRunNothingAndReleaseTheMutex) {
  StartSidecar();
  const std::wstring valid = GetPathRequest(replyWindow_);
  const std::wstring tooLong = valid + std::wstring(contract::kMaxRequestUnits, L' ');
  struct Case {
    const char* name;
    const void* data;
    DWORD bytes;
  };
  const Case cases[] = {
      {"no data", nullptr, 0},
      {"empty size", valid.c_str(), 0},
      {"no terminator", valid.c_str(), static_cast<DWORD>(valid.size() * sizeof(wchar_t))},
      {"half a terminator", valid.c_str(), static_cast<DWORD>(valid.size() * 2 + 1)},
      {"1024 units and more", tooLong.c_str(), static_cast<DWORD>((tooLong.size() + 1) * 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SendNull());
    ASSERT_TRUE(SendData(c.data, c.bytes));
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  // Exactly 1023 units still fit: the padding spaces are only delimiters.
  const std::wstring longest =
      valid + std::wstring(contract::kMaxRequestUnits - 1 - valid.size(), L' ');
  ASSERT_TRUE(Request(longest));
  ExpectReply(replyWindow_, OwnPath());
  ASSERT_TRUE(sidecar_.Running());
}

TEST_F(SidecarTest, TwoWmNullNeedTwoRequestsBeforeTheMutexIsFree) {
  StartSidecar();
  ASSERT_TRUE(SendNull());
  ASSERT_TRUE(SendNull());
  ASSERT_TRUE(SendText(GetPathRequest(replyWindow_)));
  ExpectReply(replyWindow_, OwnPath());
  EXPECT_EQ(TryMutex(300), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SendText(L"Nothing"));
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(SidecarTest, ExitReleasesTheMutexAndEndsWithCodeZero) {
  StartSidecar();
  ASSERT_TRUE(Request(L"eXIT now"));
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));  // released, not abandoned
  EXPECT_EQ(sidecar_.WaitForExit(5s), 0);
}

TEST_F(SidecarTest, CloseEndsWithCodeZero) {
  StartSidecar();
  PostMessageW(receiveWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(sidecar_.WaitForExit(5s), 0);
}

// The watchdog, driven by a posted watchdog WM_TIMER so that no case waits for the 10-second
// period.
struct LivenessCase {
  const char* name;
  std::wstring (*handleText)(HWND live);
  bool staysAlive;
};

class WatchdogTest : public SidecarTest, public ::testing::WithParamInterface<LivenessCase> {};

TEST_P(WatchdogTest, EndsExactlyWhenTheHandleNamesNoWindow) {
  StartSidecarWith(GetParam().handleText(replyWindow_));
  // Another timer identifier is not the watchdog: the settings are not looked at.
  PostMessageW(receiveWindow_, WM_TIMER, 5, 0);
  EXPECT_EQ(sidecar_.WaitForExit(1500ms), -1) << "ended on a foreign timer";
  PostMessageW(receiveWindow_, WM_TIMER, contract::kAssistantWatchdogTimerId, 0);
  if (GetParam().staysAlive) {
    EXPECT_EQ(sidecar_.WaitForExit(1500ms), -1);
  } else {
    EXPECT_EQ(sidecar_.WaitForExit(5s), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchdogTest,
    ::testing::Values(
        LivenessCase{"Live", [](HWND live) { return Decimal(live); }, true},
        LivenessCase{"LiveWithTrailingText", [](HWND live) { return Decimal(live) + L"x9"; }, true},
        LivenessCase{"LiveWithSignAndSpace", [](HWND live) { return L" +" + Decimal(live); }, true},
        LivenessCase{"Zero", [](HWND) { return std::wstring(L"0"); }, false},
        LivenessCase{"Empty", [](HWND) { return std::wstring(); }, false},
        LivenessCase{"NoDigits", [](HWND) { return std::wstring(L"main"); }, false},
        LivenessCase{"DeadWindow", [](HWND) { return Decimal(DeadWindow()); }, false},
        LivenessCase{"Saturated", [](HWND) { return std::wstring(L"99999999999999"); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SidecarTest, WithoutASettingsFileItEndsAtTheFirstExpiryAndMakesTheFolders) {
  test::FirmFolderSetAside aside;
  ASSERT_FALSE(FolderExists(test::FirmFolder()));
  const auto start = std::chrono::steady_clock::now();
  StartSidecarAsIs();
  // The first expiry, then the confirmation a second later.
  EXPECT_EQ(sidecar_.WaitForExit(25s), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 9s);
  EXPECT_LE(elapsed, 18s);
  EXPECT_TRUE(FolderExists(test::AppFolder()));
}

TEST_F(SidecarTest, ALiveHandleOutlastsARealExpiryADeadOneEndsTheNext) {
  StartSidecar();
  EXPECT_EQ(sidecar_.WaitForExit(12s), -1) << "ended although the host window lives";
  WriteHandle(Decimal(DeadWindow()));
  EXPECT_EQ(sidecar_.WaitForExit(15s), 0);  // the next expiry and its confirmation
}

// ---- a look at the host that fails once ---------------------------------------------------

// What happens to the host around one expiry of the watchdog (a posted one, so that the fault
// lands on it): `before` runs just ahead of the expiry, `after` 300 ms after it.
struct HostFaultCase {
  const char* name;
  void (*before)(HWND host);
  void (*after)(HWND host);
  bool staysAlive;
};

class HostFaultTest : public SidecarTest, public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(HostFaultTest, OnlyAFailureThatLastsPastTheConfirmationEndsIt) {
  HWND host = test::MakePlainWindow(L"host");
  ASSERT_NE(host, nullptr);
  StartSidecarWith(Decimal(host));
  GetParam().before(host);
  const auto tick = std::chrono::steady_clock::now();
  PostMessageW(receiveWindow_, WM_TIMER, contract::kAssistantWatchdogTimerId, 0);
  std::this_thread::sleep_for(300ms);
  GetParam().after(host);
  if (GetParam().staysAlive) {
    // Well past the confirmation: still there, and still serving.
    EXPECT_EQ(sidecar_.WaitForExit(4s), -1) << "ended although the host lives";
    EXPECT_STILL_SERVING();
  } else {
    EXPECT_EQ(sidecar_.WaitForExit(8s), 0);
    const auto elapsed = std::chrono::steady_clock::now() - tick;
    EXPECT_GE(elapsed, 500ms) << "ended without confirming";
  }
  if (IsWindow(host)) DestroyWindow(host);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostFaultTest,
    ::testing::Values(HostFaultCase{"FileEmptiedDuringASave",
                                    [](HWND) {
                                      EXPECT_TRUE(test::EmptySettingsFile(
                                          contract::AssistantSettingsFile<wchar_t>));
                                    },
                                    [](HWND host) { WriteHandle(Decimal(host)); }, true},
                      HostFaultCase{"FileDeletedForGood",
                                    [](HWND) {
                                      test::RemoveSettingsFile(
                                          contract::AssistantSettingsFile<wchar_t>);
                                    },
                                    [](HWND) {}, false},
                      HostFaultCase{"HostWindowGone", [](HWND host) { DestroyWindow(host); },
                                    [](HWND) {}, false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- a reply window that never takes its reply ---------------------------------------------

// A window on a thread of its own that, once the window exists, waits and never pumps: a send to
// it is never processed.
class StuckWindow {
 public:
  StuckWindow()
      : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_(CreateThread(nullptr, 0, &Run, this, 0, nullptr)) {
    if (thread_) WaitForSingleObject(ready_.Get(), 10000);
  }
  ~StuckWindow() {
    SetEvent(release_.Get());
    if (thread_) WaitForSingleObject(thread_.Get(), 10000);
  }
  StuckWindow(const StuckWindow&) = delete;
  StuckWindow& operator=(const StuckWindow&) = delete;

  HWND window() const { return window_; }

 private:
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<StuckWindow*>(parameter);
    self->window_ = test::MakePlainWindow(L"stuck");
    SetEvent(self->ready_.Get());
    WaitForSingleObject(self->release_.Get(), INFINITE);  // no message is looked at meanwhile
    if (self->window_ != nullptr) DestroyWindow(self->window_);
    return 0;
  }

  UniqueKernelHandle release_;
  UniqueKernelHandle ready_;
  HWND window_ = nullptr;      // made and destroyed by the thread
  UniqueKernelHandle thread_;  // last: it runs once the events exist
};

TEST_F(SidecarTest, AReplyWindowThatDoesNotPumpHoldsItOnlyForTheSendLimit) {
  HWND host = test::MakePlainWindow(L"host");
  ASSERT_NE(host, nullptr);
  StartSidecarWith(Decimal(host));
  StuckWindow stuck;
  ASSERT_NE(stuck.window(), nullptr);

  // The request ends as if answered once the reply is given up: the mutex is free, and the next
  // request is served.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Request(harness::GetPathText(stuck.window(), replyWindow_)))
      << "the request was still held after " << kSendTimeoutMs << " ms";
  const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  std::printf("the reply to a window that does not pump was given up after %lld ms\n",
              static_cast<long long>(heldMs));
  // A slow host that still pumps gets its reply: the reply is not given up early.
  EXPECT_GE(heldMs, static_cast<long long>(contract::kReplySendLimitMs) * 9 / 10);
  EXPECT_EQ(TryMutex(), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_STILL_SERVING();

  // Then the host goes: the next expiry and its confirmation end Sidecar64.
  DestroyWindow(host);
  EXPECT_EQ(sidecar_.WaitForExit(25s), 0) << "still there after the host went";
}

// ---- a hostile desktop ------------------------------------------------------------------------

// An address that is writable in every process: a writable section of ntdll, which the system
// maps at the same address everywhere.
void* SharedWritableAddress() {
  auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(L"ntdll.dll"));
  if (base == nullptr) return nullptr;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0) {
      return base + section->VirtualAddress + 64;
    }
  }
  return nullptr;
}

// Another process sends the live window creation messages whose creation parameter it chose;
// the system copies the sender's CREATESTRUCT across, parameter included.
TEST_F(SidecarTest, ForgedCreationMessagesDecideNothing) {
  StartSidecar();
  void* const shared = SharedWritableAddress();
  ASSERT_NE(shared, nullptr);
  const struct {
    const char* name;
    void* parameter;
  } forgeries[] = {
      {"wild pointer", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x00007ff0deadbee0))},
      {"memory writable in every process", shared},
      {"zero", nullptr},
  };
  for (const auto& forged : forgeries) {
    SCOPED_TRACE(forged.name);
    for (const UINT message : {UINT{WM_NCCREATE}, UINT{WM_CREATE}}) {
      CREATESTRUCTW create{};
      create.lpCreateParams = forged.parameter;
      Send(message, 0, reinterpret_cast<LPARAM>(&create));
      EXPECT_STILL_SERVING();
    }
  }
}

// Every message number below WM_USER, from another process, with parameters the system hands
// on as they are. Left out: what ends Sidecar64 by design (WM_DESTROY, WM_CLOSE, WM_QUIT,
// WM_ENDSESSION), the request channel itself (WM_NULL takes the mutex until the next
// WM_COPYDATA), and the messages whose parameters point to data that the system marshals for
// the sender, so that a forged pointer would only fault in the sender's own copy.
// Wine's, not ours: WM_ASKCBFORMATNAME with a size of all ones ends the receiving process inside
// Wine's copying of the reply buffer, before any window procedure runs (seen with a bare window
// whose procedure answers everything with 0); it is a marshalled message anyway.
bool SweepLeavesOut(UINT message) {
  switch (message) {
    case WM_NULL:
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_ENDSESSION:
    case WM_COPYDATA:
    // Pointers the system marshals:
    case WM_CREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_WININICHANGE:
    case WM_DEVMODECHANGE:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_HELP:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_GETDLGCODE:
    case WM_ASKCBFORMATNAME:
      return true;
    default:
      return false;
  }
}

TEST_F(SidecarTest, EveryMessageFromAnotherProcessLeavesItServing) {
  StartSidecar();
  constexpr auto kSweepLimit = 120s;
  constexpr UINT kBatch = 64;
  const std::pair<WPARAM, LPARAM> parameters[] = {{0, 0}, {1, 2}, {~WPARAM{0}, ~LPARAM{0}}};
  const auto start = std::chrono::steady_clock::now();
  for (UINT first = 0; first < WM_USER; first += kBatch) {
    for (UINT message = first; message < first + kBatch; ++message) {
      if (SweepLeavesOut(message)) continue;
      for (const auto& [wParam, lParam] : parameters) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(receiveWindow_, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000,
                            &result);
      }
    }
    SCOPED_TRACE(::testing::Message()
                 << "after messages " << first << " to " << first + kBatch - 1);
    EXPECT_STILL_SERVING();
    ASSERT_LT(std::chrono::steady_clock::now() - start, kSweepLimit);
  }
}

// A liveness value of a million digits (leading zeros, then the live handle): a tick reads the
// whole value, and a request that arrives meanwhile waits only for what is left of the tick.
// The bound tells a few reads of the file (tens of milliseconds) from reads that grow with the
// value (12 s), with room for a loaded machine; the 100 ms target is the benchmark's
// (settings_read_us_wide_million, docs/performance.md).
TEST_F(SidecarTest, AMillionDigitHandleCostsATickNoMoreThanAFewReads) {
  const std::wstring handle = Decimal(replyWindow_);
  StartSidecarWith(std::wstring(1000000 - handle.size(), L'0') + handle);
  constexpr auto kTickBound = 2s;
  for (const auto delay : {0ms, 5ms, 20ms, 40ms}) {
    PostMessageW(receiveWindow_, WM_TIMER, contract::kAssistantWatchdogTimerId, 0);
    std::this_thread::sleep_for(delay);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Request(GetPathRequest(replyWindow_)));
    const auto took = std::chrono::steady_clock::now() - start;
    ExpectReply(replyWindow_, OwnPath());
    std::printf("request %lld ms after a tick began: answered in %lld ms\n",
                static_cast<long long>(delay.count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kTickBound);
  }
  EXPECT_EQ(sidecar_.WaitForExit(500ms), -1) << "the long value named a live window";
}

// A 32-bit target: its start costs about a minute here, so it is started once, up front, and
// only when the test that needs it runs.
test::ChildProcess* g_notepad = nullptr;
constexpr const char* k32BitTestName = "GetPathReachesIntoA32BitProcess";

bool WillRun(const char* testName) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.should_run() && std::string(test.name()) == testName) return true;
    }
  }
  return false;
}

class Notepad32Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_notepad = &notepad_;
    if (WillRun(k32BitTestName)) started_ = notepad_.Start(kNotepad32);
  }
  void TearDown() override { notepad_.Stop(); }
  bool started_ = false;

 private:
  test::ChildProcess notepad_;
};
Notepad32Environment* const g_notepadEnvironment = static_cast<Notepad32Environment*>(
    ::testing::AddGlobalTestEnvironment(new Notepad32Environment));

// The tests rewrite the prefix's settings files; whatever was there before is put back.
class SettingsBackupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { backup_.emplace(); }
  void TearDown() override { backup_.reset(); }

 private:
  std::optional<test::SettingsBackup> backup_;
};
::testing::Environment* const g_settingsBackup =
    ::testing::AddGlobalTestEnvironment(new SettingsBackupEnvironment);

// The name of this test is k32BitTestName.
TEST_F(SidecarTest, GetPathReachesIntoA32BitProcess) {
  ASSERT_TRUE(g_notepadEnvironment->started_);
  const HWND target = g_notepad->FindWindowOf(nullptr, 240s);
  ASSERT_NE(target, nullptr) << "the 32-bit program showed no window";
  StartSidecar();
  ASSERT_TRUE(Request(GetPathRequest(target)));
  ExpectReply(target, kNotepad32);
}

}  // namespace
