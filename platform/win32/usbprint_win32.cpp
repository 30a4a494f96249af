// USB printer status devices on Windows. SetupAPI is loaded at run time and its five
// entries looked up by name, so the library still loads where the service is missing.
// The device is opened for overlapped I/O: each transfer waits a bounded time and is
// cancelled when the device does not answer.
#include "platform/usbprint.h"

#include "backends.h"
#include "vbus.h"

#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "platform/library.h"
#include "text_win32.h"

namespace platform {
namespace {

// The USB printer device interface class.
constexpr GUID kUsbPrintInterfaceClass = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};
// Counted in bytes, as the property call expects; the buffer made from it holds 1024 wide
// characters.
constexpr DWORD kLocationBytes = 2048;
constexpr std::size_t kPathUnitsMax = 128;  // including the terminating zero

using GetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using EnumInterfacesFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                       PSP_DEVICE_INTERFACE_DATA);
using GetInterfaceDetailFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                           PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD, PDWORD,
                                           PSP_DEVINFO_DATA);
using GetRegistryPropertyFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE,
                                            DWORD, PDWORD);
using DestroyInfoListFn = BOOL(WINAPI*)(HDEVINFO);

// The caller names the signature, and nothing checks it against the entry, so Fn must match the
// function exactly. ListInterfaces tests the results for null before using them.
template <typename Fn>
Fn Entry(LoadedLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.Find(name));
}

// One overlapped transfer, waited for at most `limit`; cancelled and drained on time-out
// so the OVERLAPPED record never outlives the I/O that uses it.
bool FinishTransfer(HANDLE device, OVERLAPPED& overlapped, BOOL started, DWORD& done,
                    std::chrono::milliseconds limit) {
  // An overlapped call normally returns FALSE with ERROR_IO_PENDING. Any other error means that
  // nothing was queued, so there is nothing to wait for. The error code must be read before
  // another call can replace it, so callers come here straight after starting the transfer.
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    CancelIoEx(device, &overlapped);
    // Cancelling only asks for the transfer to end; the TRUE makes this call wait until it has.
    // The caller's data buffer, like the OVERLAPPED record, may be released only after that. A
    // transfer that completes just before the cancel is still reported as failed.
    GetOverlappedResult(device, &overlapped, &done, TRUE);
    return false;
  }
  // The event has fired, so no wait is needed. This call fetches the byte count and returns false
  // when the transfer itself ended in an error.
  return GetOverlappedResult(device, &overlapped, &done, FALSE) != FALSE;
}

// Owns the device handle and one event, and closes both; copying is disabled because a copy would
// close them again. Write and Read share the event, so only one transfer may be under way at a
// time on an object.
class Win32UsbPrintDevice final : public UsbPrintDevice {
 public:
  Win32UsbPrintDevice(HANDLE device, HANDLE event) : device_(device), event_(event) {}
  ~Win32UsbPrintDevice() override {
    CloseHandle(device_);
    CloseHandle(event_);
  }
  Win32UsbPrintDevice(const Win32UsbPrintDevice&) = delete;
  Win32UsbPrintDevice& operator=(const Win32UsbPrintDevice&) = delete;

  bool Write(const std::uint8_t* data, std::size_t length) override {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    ResetEvent(event_);
    DWORD done = 0;
    const BOOL started = WriteFile(device_, data, static_cast<DWORD>(length), nullptr, &overlapped);
    // A short transfer counts as a failure: 60 bytes taken out of 64 gives false, although the
    // device has received those 60.
    return FinishTransfer(device_, overlapped, started, done, kUsbPrintReadLimit) &&
           done == length;
  }

  bool Read(std::vector<std::uint8_t>& answer, std::size_t capacity,
            std::chrono::milliseconds limit) override {
    std::vector<std::uint8_t> buffer(capacity);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    ResetEvent(event_);
    DWORD done = 0;
    const BOOL started =
        ReadFile(device_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    // The answer is replaced only on success, so after a failure the caller still has its old
    // contents. A short read is fine here: a capacity of 1024 with 51 bytes received gives a
    // vector of 51.
    if (!FinishTransfer(device_, overlapped, started, done, limit)) return false;
    buffer.resize(done);
    answer = std::move(buffer);
    return true;
  }

 private:
  HANDLE device_;
  HANDLE event_;
};

class Win32UsbPrint final : public UsbPrintPlatform {
 public:
  // False means that the enumeration could not start: the library, an entry or the device set was
  // not to be had. A problem with one interface only skips that interface, and having no printer
  // attached gives true with an empty list.
  bool ListInterfaces(std::vector<UsbPrinterInterface>& interfaces) override {
    interfaces.clear();
    std::string error;
    const auto setup = LoadLibraryByName("setupapi.dll", error);
    if (!setup) return false;
    const auto getClassDevs = Entry<GetClassDevsFn>(*setup, "SetupDiGetClassDevsW");
    const auto enumInterfaces = Entry<EnumInterfacesFn>(*setup, "SetupDiEnumDeviceInterfaces");
    const auto getDetail =
        Entry<GetInterfaceDetailFn>(*setup, "SetupDiGetDeviceInterfaceDetailW");
    const auto getProperty =
        Entry<GetRegistryPropertyFn>(*setup, "SetupDiGetDeviceRegistryPropertyW");
    const auto destroyList = Entry<DestroyInfoListFn>(*setup, "SetupDiDestroyDeviceInfoList");
    // Checked before the set is created, so that a set is never obtained without the means to
    // destroy it.
    if (!getClassDevs || !enumInterfaces || !getDetail || !getProperty || !destroyList)
      return false;

    const HDEVINFO set = getClassDevs(&kUsbPrintInterfaceClass, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    for (DWORD index = 0;; ++index) {
      SP_DEVICE_INTERFACE_DATA interfaceData{};
      // SetupAPI uses cbSize to recognise the structure version and refuses a record where it is
      // not filled in.
      interfaceData.cbSize = sizeof(interfaceData);
      if (!enumInterfaces(set, nullptr, &kUsbPrintInterfaceClass, index, &interfaceData)) break;

      DWORD size = 0;
      // This call is expected to fail and only reports the size needed. If it reports none, size
      // stays 0 and the check below skips the interface.
      getDetail(set, &interfaceData, nullptr, 0, &size, nullptr);
      if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
      std::vector<std::uint8_t> storage(size);
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
      // This is the size of the fixed structure, not of the whole allocation; SetupAPI rejects
      // other values. The path itself runs on past it into the rest of storage.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      SP_DEVINFO_DATA deviceData{};
      deviceData.cbSize = sizeof(deviceData);
      if (!getDetail(set, &interfaceData, detail, size, nullptr, &deviceData)) continue;
      // A path that does not fit the 128-unit path field cannot be opened once cut
      // short, so such an interface is left out rather than truncated.
      const std::size_t pathUnits = wcsnlen(detail->DevicePath,
          (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t));
      // The terminating zero takes one of the 128 units, so a path of 127 is kept and one of 128
      // is skipped.
      if (pathUnits == 0 || pathUnits >= kPathUnitsMax) continue;

      std::vector<wchar_t> location(kLocationBytes / sizeof(wchar_t), L'\0');
      DWORD type = 0;
      std::u16string locationText;
      // The location is optional: when the property cannot be read, the interface is still listed,
      // with empty location text.
      if (getProperty(set, &deviceData, SPDRP_LOCATION_INFORMATION, &type,
                      reinterpret_cast<PBYTE>(location.data()), kLocationBytes, nullptr)) {
        // Registry strings need not end in a zero, and wcslen below would run past the buffer
        // without one.
        location.back() = L'\0';
        const wchar_t* begin = location.data();
        locationText.assign(begin, begin + wcslen(begin));
      }
      // The path is handed out as UTF-8, the form that Open converts back to UTF-16.
      interfaces.push_back({win32::Utf8FromWide({detail->DevicePath, pathUnits}),
                            std::move(locationText)});
    }
    destroyList(set);
    return true;
  }

  std::unique_ptr<UsbPrintDevice> Open(const std::string& path) override {
    std::wstring wide;
    if (!win32::WideFromUtf8(path, wide)) return nullptr;
    // A share mode of 0 makes the open exclusive: while this handle lives, further opens of the
    // device fail. FILE_FLAG_OVERLAPPED is what lets FinishTransfer put a time limit on transfers.
    const HANDLE device = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      // No object owns the device handle yet, so it has to be closed by hand on this path.
      CloseHandle(device);
      return nullptr;
    }
    return std::make_unique<Win32UsbPrintDevice>(device, event);
  }
};

}  // namespace

UsbPrintPlatform& SystemUsbPrint() {
  if (vbus::BusRoot()) return vbus::BusUsbPrint();
  static Win32UsbPrint platform;
  return platform;
}

}  // namespace platform
