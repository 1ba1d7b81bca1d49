#include "host/client/win32_hearing_check.h"

#include <cstdint>
#include <string>

#include "host/client/win32_liveness.h"
#include "host/contract.h"

namespace quillon {
namespace {

constexpr wchar_t kProbeClass[] = L"QuillonHearingProbe";

bool EnsureProbeClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kProbeClass;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

HWND CreateProbeWindow() {
  if (!EnsureProbeClass()) return nullptr;
  // Message-only: no task bar button, not listed by EnumWindows; the hook runs for it all the same.
  return ::CreateWindowExW(0, kProbeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

HandleLook HearingCheck::LookAtHandle() const {
  const std::wstring hook_value = ReadLivenessValue(contract::HookSettingsFile<wchar_t>);
  const std::wstring assistant_value = ReadLivenessValue(contract::AssistantSettingsFile<wchar_t>);
  return LookOfHandleValues(
      hook_value.c_str(), assistant_value.c_str(),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(main_window_)));
}

HearingStatus HearingCheck::Check(const IconHook& hook) {
  if (!probe_) probe_.Reset(CreateProbeWindow());
  if (!probe_) return status_ = HearingStatus::kNoProbe;
  status_ = decision_.Judge(reinterpret_cast<std::uintptr_t>(hook.Hook()), LookAtHandle());
  if (hook.Installed()) {
    decision_.ProbeSent();
    // Sent, not posted: the hook runs when the window procedure returns, on this thread.
    ::SendMessageW(probe_.Get(), WM_SETICON, ICON_SMALL, 0);
  }
  return status_;
}

bool HearingCheck::TakeNotice(HWND window) {
  if (!probe_ || window != probe_.Get()) return false;
  decision_.ProbeAnswered();
  return true;
}

}  // namespace quillon
