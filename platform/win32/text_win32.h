// Text conversions of the Win32 backends: UTF-8 (the paths and names this layer's callers
// give) and the ANSI code page (what the spooler's callers hand over), to and from UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Text in `codePage` to UTF-16 as Windows converts it. Strict for CP_UTF8 (false for
// malformed bytes); the ANSI code page maps every byte. Empty text gives empty, true.
bool ToWide(UINT codePage, std::string_view text, std::wstring& wide);
// UTF-16 to `codePage`; units that do not convert come out as the system maps them.
std::string FromWide(UINT codePage, std::wstring_view text);

// A path or name for a wide Win32 call: false for empty text, an embedded NUL (which
// would cut the name short) or malformed UTF-8.
bool WideFromUtf8(std::string_view text, std::wstring& wide);
inline std::string Utf8FromWide(std::wstring_view text) { return FromWide(CP_UTF8, text); }

}  // namespace platform::win32
