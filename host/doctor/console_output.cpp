#include "host/doctor/console_output.h"

#include <string>

namespace quillon::doctor {
namespace {

// A console write of a few thousand units at a time: older consoles refuse large buffers.
constexpr std::size_t kConsoleChunk = 4096;

std::wstring FromUtf8(const std::string& utf8) {
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

void WriteToConsole(HANDLE console, const std::wstring& text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t count = text.size() - start < kConsoleChunk ? text.size() - start : kConsoleChunk;
    // A surrogate pair stays in one write.
    const wchar_t last = text[start + count - 1];
    if (count > 1 && start + count < text.size() && last >= 0xD800 && last < 0xDC00) --count;
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data() + start, static_cast<DWORD>(count), &written,
                         nullptr) ||
        written == 0) {
      return;
    }
    start += written;
  }
}

void WriteBytes(HANDLE out, const std::string& bytes) {
  for (std::size_t start = 0; start < bytes.size();) {
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data() + start, static_cast<DWORD>(bytes.size() - start), &written,
                     nullptr) ||
        written == 0) {
      return;
    }
    start += written;
  }
}

}  // namespace

void Print(const std::string& utf8, DWORD which) {
  const HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || utf8.empty()) return;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    WriteToConsole(out, FromUtf8(utf8));
  } else {
    WriteBytes(out, utf8);
  }
}

}  // namespace quillon::doctor
