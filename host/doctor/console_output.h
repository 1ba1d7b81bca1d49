// The doctor's output: UTF-8 text to a standard handle, shown right on a console and kept as
// UTF-8 bytes for a file or a pipe.
#pragma once

#include <windows.h>

#include <string>

namespace quillon::doctor {

// To a console as UTF-16 (WriteConsoleW): the console's code page may lack letters of a folder's
// name. To anything else (a file, a pipe) the UTF-8 bytes as they are, for scripts.
void Print(const std::string& utf8, DWORD which = STD_OUTPUT_HANDLE);

}  // namespace quillon::doctor
