// This thread's mark of the WM_SETICON whose notice HookProc has posted and is still passing on
// (hook_call.h).
#pragma once

#include <cstdint>

namespace quillon {

// A WM_SETICON as the hook sees it: the window, the message's parameters and what the window
// returned. The mark holds these rather than the record's address: Wine hands every hook of the
// chain the same record, Windows may hand each its own copy.
struct SetIconMark {
  bool set = false;
  std::uintptr_t window = 0;
  std::uintptr_t wParam = 0;
  std::uintptr_t lParam = 0;
  std::uintptr_t lResult = 0;
  bool operator==(const SetIconMark&) const = default;
};

// The calling thread's own mark, or null when the thread has none. No allocation, no lock, no
// call: a few loads from the thread's block.
SetIconMark* PostedRecordSlot() noexcept;

}  // namespace quillon
