// The registry backend on the real registry: a queue's keys are made below the spooler's
// Printers key for each test and removed again, then read and cleaned through the
// printer library's own paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/registry.h"
#include "platform/spooler.h"
#include "printer/session/backend.h"
#include "printer/status/status_device.h"
#include "printer/session/transport.h"

namespace {

const std::wstring kPrinters = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// Tests of several processes share one registry: each queue name is this process's own.
std::string QueueName() { return "Win32 Registry Test " + std::to_string(GetCurrentProcessId()); }
// Widens char by char, which is right only for ASCII.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A queue key made for one test, deleted with everything below it afterwards.
class QueueKey {
 public:
  // Only builds the path; the key itself appears with the first Set, so a test can look at a queue
  // that has no key yet.
  explicit QueueKey(const std::string& queue) : path_(kPrinters + L"\\" + Wide(queue)) {}
  // RegDeleteTreeW removes the key with its subkeys and values. As a destructor it also runs when
  // a failed ASSERT returns early, so nothing is left for the next test, which uses the same queue
  // name within this process.
  ~QueueKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str()); }
  // A copy would delete the key tree when it went away, while the first object still needed it.
  QueueKey(const QueueKey&) = delete;
  QueueKey& operator=(const QueueKey&) = delete;

  bool SetText(const std::wstring& subKey, const std::wstring& name, const std::wstring& text) {
    // The registry counts bytes and a REG_SZ value includes its terminating null: a text of one
    // character is stored as (1 + 1) * 2 = 4 bytes.
    return Set(subKey, name, REG_SZ, text.c_str(),
               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  bool SetBinary(const std::wstring& subKey, const std::wstring& name, const std::string& bytes) {
    return Set(subKey, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  bool Has(const std::wstring& subKey, const std::wstring& name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (path_ + L"\\" + subKey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    // Null for type, data and size asks only whether the value exists.
    const bool found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }

 private:
  bool Set(const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
           DWORD size) {
    HKEY key = nullptr;
    // Creates whichever keys on the path are missing and opens the last one if it is there, so the
    // first Set also makes the queue key itself.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path_ + L"\\" + subKey).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const bool ok = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                   size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }
  std::wstring path_;
};

// A spooler that knows only the queue's level-2 name: what the cache clearing asks of it.
class NamedQueueSpooler final : public platform::Spooler {
 public:
  explicit NamedQueueSpooler(std::u16string name) : name_(std::move(name)) {}
  bool OpenQueue(const std::u16string&, std::uint32_t, platform::PrinterHandle&) override {
    return false;
  }
  bool CloseQueue(platform::PrinterHandle) override { return false; }
  bool GetDriverInfo1(platform::PrinterHandle, std::uint8_t*, std::uint32_t,
                      std::uint32_t&) override {
    return false;
  }
  std::uint32_t QueryData(platform::PrinterHandle, const char16_t*, std::uint32_t&, std::uint8_t*,
                          std::uint32_t, std::uint32_t&) override {
    return platform::kSpoolInvalidHandle;
  }
  bool GetPrinterInfo2(platform::PrinterHandle, platform::PrinterInfo2& info) override {
    // The one query here that succeeds; it ignores the handle, so an empty one will do.
    info.printerName = name_;
    return true;
  }
  bool SetPrinterDevMode(platform::PrinterHandle, const std::vector<std::uint8_t>&) override {
    return false;
  }
  std::vector<std::u16string> ListQueues() override { return {}; }

 private:
  std::u16string name_;
};

TEST(RegistryWin32, ReadsTheDeviceInstanceIdOfAQueue) {
  const std::string queue = QueueName();
  QueueKey keys(queue);
  // Three stages in order: no queue key, a PnPData key without the value, and the value itself.
  // Each later stage builds on the keys the previous one left.
  EXPECT_FALSE(printer::ReadDeviceInstanceId(platform::SystemRegistry(), queue));  // no key yet

  ASSERT_TRUE(keys.SetText(L"PnPData", L"Other", L"x"));
  EXPECT_FALSE(printer::ReadDeviceInstanceId(platform::SystemRegistry(), queue));  // no value

  ASSERT_TRUE(keys.SetText(L"PnPData", L"DeviceInstanceId", L"USBPRINT\\CARDPRINTER\\7&1A2B&0&USB001"));
  const auto id = printer::ReadDeviceInstanceId(platform::SystemRegistry(), queue);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, u"USBPRINT\\CARDPRINTER\\7&1A2B&0&USB001");
}

TEST(RegistryWin32, QueryReportsTheSizeOfDataThatDoesNotFit) {
  const std::string queue = QueueName();
  QueueKey keys(queue);
  ASSERT_TRUE(keys.SetBinary(L"PrinterDriverData", L"Value", std::string(40, 'x')));
  auto printers = platform::SystemRegistry().OpenLocalMachine(
      "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
  ASSERT_TRUE(printers);
  auto data = printers->OpenSubKey(platform::AnsiToUtf16(queue) + u"\\PrinterDriverData");
  ASSERT_TRUE(data);
  std::uint8_t small[8] = {};
  std::uint32_t type = 0;
  // In, the size of the buffer; out, the size of the data: 8 becomes 40.
  std::uint32_t size = sizeof(small);
  EXPECT_EQ(data->QueryValue(u"Value", type, small, size), static_cast<std::uint32_t>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(type, static_cast<std::uint32_t>(REG_BINARY));
  EXPECT_FALSE(printers->OpenSubKey(u"No Such Queue Here"));
}

TEST(RegistryWin32, AnEmptySubKeyPathDoesNotShareTheParentsHandle) {
  auto printers = platform::SystemRegistry().OpenLocalMachine("SYSTEM\\CurrentControlSet\\Control\\Print");
  ASSERT_TRUE(printers);
  // If the result held the parent's own handle, destroying this temporary would close it, and the
  // lookup at the end of the test would fail.
  EXPECT_FALSE(printers->OpenSubKey(u""));  // names no key; anything given is closed at once
  const std::string queue = QueueName();
  QueueKey keys(queue);
  ASSERT_TRUE(keys.SetText(L"PnPData", L"DeviceInstanceId", L"X"));
  // The parent key must still be open and usable.
  EXPECT_TRUE(printers->OpenSubKey(u"Printers\\" + platform::AnsiToUtf16(queue) + u"\\PnPData"));
}

TEST(RegistryWin32, ClearingACachedReplyDeletesExactlyTheQueriedValue) {
  const std::string queue = QueueName();
  QueueKey keys(queue);
  const std::u16string command = u"\x451B\x0D56";  // "\eV\r" as the standard name carries it
  // wchar_t is 16 bits on Windows, so each UTF-16 unit carries over unchanged into the registry
  // name.
  const std::wstring commandName(command.begin(), command.end());
  ASSERT_TRUE(keys.SetBinary(L"PrinterDriverData", commandName, "options"));
  // A second value beside the cached reply shows whether the clearing takes more than it should.
  ASSERT_TRUE(keys.SetBinary(L"PrinterDriverData", L"Kept", "other"));

  // The name has to match the key made above, since the clearing learns the queue from the spooler
  // and the handle passed to it is empty.
  NamedQueueSpooler spooler(platform::AnsiToUtf16(queue));
  printer::UseBackend(&spooler, nullptr);  // the system registry
  printer::ClearCachedReply(platform::PrinterHandle{}, command);
  // Takes the backend back before the local spooler goes out of scope; later code would otherwise
  // hold a dangling pointer.
  printer::UseBackend(nullptr, nullptr);

  EXPECT_FALSE(keys.Has(L"PrinterDriverData", commandName));
  EXPECT_TRUE(keys.Has(L"PrinterDriverData", L"Kept"));
}

}  // namespace
