#include "tests/support/child_process.h"

namespace quillon::test {
namespace {

void ServeOwnWindows() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

bool ChildProcess::Start(const wchar_t* path, const std::wstring& arguments,
                         const std::wstring& output) {
  std::wstring commandLine = L"\"" + std::wstring(path) + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNOACTIVATE;
  UniqueFileHandle out;  // the child's copy is its own; ours closes once it has started
  if (!output.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out.Reset(CreateFileW(output.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return false;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = out.Get();
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, out ? TRUE : FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  const UniqueKernelHandle thread(info.hThread);  // not needed: closed on the way out
  process_.Reset(info.hProcess);
  process_id_ = info.dwProcessId;
  return true;
}

HWND ChildProcess::FindWindowOf(const wchar_t* className, std::chrono::seconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, className, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == process_id_ && (className != nullptr || IsWindowVisible(window))) {
        return window;
      }
    }
    if (WaitForSingleObject(process_.Get(), 100) == WAIT_OBJECT_0) return nullptr;
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

long ChildProcess::WaitForExit(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (WaitForSingleObject(process_.Get(), 20) == WAIT_TIMEOUT) {
    ServeOwnWindows();
    if (std::chrono::steady_clock::now() >= end) return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  return static_cast<long>(code);
}

void ChildProcess::Stop() {
  if (!process_) return;
  if (Running()) {
    TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), 5000);
  }
  process_.Reset();
  process_id_ = 0;
}

}  // namespace quillon::test
