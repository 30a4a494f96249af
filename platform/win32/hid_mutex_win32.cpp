#include "hid_mutex_win32.h"

#include <cstdint>
#include <cwchar>

#include "platform/debug.h"

namespace platform::win32 {
namespace {

constexpr std::wstring_view kGlobalPrefix = L"Global\\";
constexpr std::wstring_view kNamePrefix = L"cardstation.hid.";
// Object names end at MAX_PATH characters, the namespace prefix included.
constexpr std::size_t kLongestFoldedPath = MAX_PATH - 40;

std::wstring HashName(std::wstring_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a over the UTF-16 units
  for (wchar_t unit : text) {
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
  }
  wchar_t digits[17];
  std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return L"#" + std::wstring(digits);
}

}  // namespace

std::wstring HidMutexName(std::wstring_view devicePath) {
  std::wstring folded(devicePath);
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  for (wchar_t& unit : folded) {
    if (unit == L'\\') unit = L'/';
  }
  if (folded.size() > kLongestFoldedPath) folded = HashName(folded);
  return std::wstring(kGlobalPrefix) + std::wstring(kNamePrefix) + folded;
}

HidMutex::HidMutex(std::wstring_view devicePath) {
  const std::wstring name = HidMutexName(devicePath);
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  // One made by a service may refuse full access; waiting and releasing are enough.
  if (mutex_ == nullptr) mutex_ = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  if (mutex_ == nullptr) {
    // Without the global namespace, the processes of this session still exclude each other.
    DebugLine("hid: no global lock for the reader; locking within the session only");
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str() + kGlobalPrefix.size());
  }
}

HidMutex::~HidMutex() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

LockOutcome HidMutex::Lock(std::chrono::milliseconds limit) {
  if (mutex_ == nullptr) return LockOutcome::Failed;
  switch (WaitForSingleObject(mutex_, static_cast<DWORD>(limit.count()))) {
    case WAIT_OBJECT_0:
      return LockOutcome::Taken;
    case WAIT_ABANDONED:  // its holder died, and its ownership passed to this wait
      return LockOutcome::Inherited;
    case WAIT_TIMEOUT:
      return LockOutcome::Busy;
    default:
      return LockOutcome::Failed;
  }
}

void HidMutex::Unlock() {
  if (mutex_ != nullptr) ReleaseMutex(mutex_);
}

}  // namespace platform::win32
