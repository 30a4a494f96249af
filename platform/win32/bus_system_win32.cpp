// The bus client on Windows: the TCP form of every entry, the bus folder a Windows path.
#include "bus_system.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "channel.h"
#include "text_win32.h"
#include "vbus.h"

namespace platform::vbus {

std::optional<std::string> BusVariable() {
  // With no buffer the call returns the size including the terminating zero; the second call
  // returns the length without it. A value of six characters gives 7, then 6.
  const DWORD needed = GetEnvironmentVariableW(L"CARDSTATION_VBUS", nullptr, 0);
  // 0 means not set and 1 an empty value; both count as no bus.
  if (needed <= 1) return std::nullopt;
  std::vector<wchar_t> value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"CARDSTATION_VBUS", value.data(), needed);
  // A length at or above the buffer size means the value grew between the two calls.
  if (length == 0 || length >= needed) return std::nullopt;
  std::string text = win32::Utf8FromWide({value.data(), length});
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<ListedName> ListFolder(const std::string& folder) {
  std::vector<ListedName> names;
  std::error_code error;
  std::filesystem::directory_iterator it(FsPath(folder), error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    // symlink_status does not follow links, so a link to a regular file is listed as kOther. An
    // entry whose status cannot be read becomes kOther too.
    const bool regular = std::filesystem::is_regular_file(it->symlink_status(kindError));
    names.push_back({Utf8Path(it->path().filename()),
                     regular ? ListedName::Kind::kRegular : ListedName::Kind::kOther});
  }
  return names;
}

// Replaces an existing target. Without MOVEFILE_COPY_ALLOWED a move to another volume fails
// instead of turning into a copy.
bool MoveOver(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  return win32::WideFromUtf8(from, wideFrom) && win32::WideFromUtf8(to, wideTo) &&
         MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// A read of memory that is not mapped fails here instead of faulting.
bool CopyFromAnyAddress(const void* from, void* to, std::size_t size) {
  SIZE_T copied = 0;
  return ReadProcessMemory(GetCurrentProcess(), from, to, size, &copied) != FALSE &&
         copied == size;
}

// Makes UsableEntryName refuse '\', which Windows would take as a step into a subfolder.
char OtherSeparator() { return '\\'; }

std::unique_ptr<Channel> Connect(const std::string& path, const std::string& busRoot) {
  return ConnectTcp(path, busRoot);
}

}  // namespace platform::vbus
