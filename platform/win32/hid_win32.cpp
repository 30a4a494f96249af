// HID devices through SetupAPI and the HID class driver.
//
// Every handle is opened for overlapped I/O. A read waits on its I/O event together with
// the handle's cancel and interrupt events; when one of those wins, the read is cancelled
// with CancelIoEx and waited for, so the driver never writes into the buffer after Read
// has returned. Writes wait for their own completion, at most kWriteLimit, or until the
// handle is cancelled, and so stay synchronous to the caller.
#include "platform/hid.h"

#include "backends.h"
#include "vbus.h"

#include <windows.h>
#include <setupapi.h>
// The toolchain's hidsdi.h declares the functions without C linkage of its own.
extern "C" {
#include <hidsdi.h>
}

#include <cstring>

#include "device_interface_win32.h"
#include "hid_mutex_win32.h"
#include "text_win32.h"

namespace platform {
namespace {

using win32::Utf8FromWide;
using win32::WideFromUtf8;

// An owned kernel handle (event or file), closed on destruction.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A write still pending after kWriteLimit (a stalled output report) is cancelled. It
// fails with ERROR_TIMEOUT, which does not make the link close the device and search for
// it; one cut short by Cancel() fails with ERROR_OPERATION_ABORTED.
constexpr DWORD kWriteLimitMs = static_cast<DWORD>(kWriteLimit.count());

HANDLE NewManualResetEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
HANDLE NewAutoResetEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

class Win32DeviceSet final : public HidDeviceSet {
 public:
  Win32DeviceSet() {
    HidD_GetHidGuid(&guid_);
    set_ = SetupDiGetClassDevsW(&guid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }
  ~Win32DeviceSet() override {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  Win32DeviceSet(const Win32DeviceSet&) = delete;
  Win32DeviceSet& operator=(const Win32DeviceSet&) = delete;

  bool PathAt(unsigned index, std::string& path) override {
    return win32::DeviceInterfacePath(set_, guid_, index, path);
  }


 private:
  GUID guid_{};
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

class Win32HidHandle final : public HidHandle {
 public:
  Win32HidHandle(HANDLE file, std::wstring_view path)
      : file_(file), readDone_(NewManualResetEvent()), writeDone_(NewManualResetEvent()),
        cancel_(NewManualResetEvent()), interrupt_(NewAutoResetEvent()), lock_(path) {}

  bool ok() const {
    return file_.valid() && readDone_.valid() && writeDone_.valid() && cancel_.valid() &&
           interrupt_.valid() && lock_.ok();
  }

  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (!HidD_GetAttributes(file_.get(), &attributes)) return false;
    vendorId = attributes.VendorID;
    productId = attributes.ProductID;
    return true;
  }

  bool Write(const Report& report, std::uint32_t& error) override {
    if (WaitForSingleObject(cancel_.get(), 0) == WAIT_OBJECT_0) {
      error = ERROR_OPERATION_ABORTED;
      return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeDone_.get();
    ResetEvent(writeDone_.get());
    if (!WriteFile(file_.get(), report.data(), static_cast<DWORD>(report.size()), nullptr,
                   &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      error = GetLastError();
      return false;
    }
    const HANDLE waits[2] = {writeDone_.get(), cancel_.get()};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, kWriteLimitMs);
    const bool done = waited == WAIT_OBJECT_0;
    if (!done) CancelIoEx(file_.get(), &overlapped);
    // Done or cancelled, this wait ends; the report stays the driver's until it does.
    DWORD written = 0;
    if (!GetOverlappedResult(file_.get(), &overlapped, &written, TRUE)) {
      error = done ? GetLastError()
                   : waited == WAIT_OBJECT_0 + 1 ? ERROR_OPERATION_ABORTED : ERROR_TIMEOUT;
      return false;
    }
    if (written != report.size()) {
      error = ERROR_GEN_FAILURE;
      return false;
    }
    return true;
  }

  bool Read(Report& report) override {
    if (WaitForSingleObject(cancel_.get(), 0) == WAIT_OBJECT_0) return false;
    Report buffer{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone_.get();
    ResetEvent(readDone_.get());
    if (!ReadFile(file_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                  &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      const HANDLE waits[3] = {readDone_.get(), cancel_.get(), interrupt_.get()};
      if (WaitForMultipleObjects(3, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // Cancelled, interrupted (or the wait failed): the buffer is the driver's until
        // the I/O ends, and a report it got meanwhile is dropped with the read.
        CancelIoEx(file_.get(), &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(file_.get(), &overlapped, &ignored, TRUE);
        return false;
      }
    }
    DWORD got = 0;
    if (!GetOverlappedResult(file_.get(), &overlapped, &got, TRUE) || got == 0) return false;
    report = buffer;
    return true;
  }

  void Cancel() override { SetEvent(cancel_.get()); }

  bool Flush() override { return HidD_FlushQueue(file_.get()) != FALSE; }

  // The auto-reset event stays set until a read's wait takes it.
  bool Interrupt() override { return SetEvent(interrupt_.get()) != FALSE; }

  LockOutcome LockDevice(std::chrono::milliseconds limit) override { return lock_.Lock(limit); }
  void UnlockDevice() override { lock_.Unlock(); }

 private:
  OwnedHandle file_;
  OwnedHandle readDone_;
  OwnedHandle writeDone_;
  OwnedHandle cancel_;
  OwnedHandle interrupt_;
  win32::HidMutex lock_;
};

class Win32Hid final : public HidPlatform {
 public:
  std::unique_ptr<HidDeviceSet> PresentDevices() override {
    return std::make_unique<Win32DeviceSet>();
  }

  std::shared_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    std::wstring widePath;
    if (!WideFromUtf8(path, widePath)) return nullptr;
    const DWORD rights = access == HidAccess::Read ? GENERIC_READ : GENERIC_WRITE;
    HANDLE file = CreateFileW(widePath.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    auto handle = std::make_shared<Win32HidHandle>(file, widePath);
    if (!handle->ok()) return nullptr;
    return handle;
  }
};

}  // namespace

HidPlatform& SystemHid() {
  if (vbus::BusRoot()) return vbus::BusHid();
  static Win32Hid hid;  // made on first use: loading a DLL does nothing by itself
  return hid;
}

}  // namespace platform
