/*
 * Converts text in two passes of the system call: the first measures, the second fills a string of
 * that size. Lengths are passed explicitly, so no terminator is needed or counted. Empty text is
 * answered early, because the system calls reject a length of 0.
 */
#include "text_win32.h"

namespace platform::win32 {

bool ToWide(UINT codePage, std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  wide.assign(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), units) == units)
    return true;
  // The string already has its full length here, so it is emptied rather than left partly filled
  // beside a false result.
  wide.clear();
  return false;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

bool WideFromUtf8(std::string_view text, std::wstring& wide) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  return ToWide(CP_UTF8, text, wide);
}

}  // namespace platform::win32
