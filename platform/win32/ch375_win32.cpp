// CH375 reader devices through the reader driver: SetupAPI lists the interfaces of the
// driver's class, CreateFileW opens one, and every command block is one synchronous
// DeviceIoControl with the driver's single control code (buffered transfer).
#include "platform/ch375.h"

#include "backends.h"
#include "vbus.h"

#include <windows.h>
#include <setupapi.h>

#include "device_interface_win32.h"
#include "text_win32.h"

namespace platform {
namespace {

// The device interface class the reader driver publishes.
constexpr GUID kCh375InterfaceClass = {
    0x5E7F6BDF, 0x1CE5, 0x4D78, {0xBB, 0xCF, 0xD2, 0x0C, 0x44, 0x32, 0x9F, 0x7D}};
constexpr DWORD kControlCode = 0x00223CDC;

class Win32Ch375 final : public Ch375Platform {
 public:
  bool InterfacePath(unsigned index, std::string& path) override {
    const HDEVINFO set = SetupDiGetClassDevsW(&kCh375InterfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    const bool found = win32::DeviceInterfacePath(set, kCh375InterfaceClass, index, path);
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  Ch375Handle Open(const std::string& path) override {
    std::wstring widePath;
    if (!win32::WideFromUtf8(path, widePath)) return kInvalidCh375Handle;
    const HANDLE device = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return kInvalidCh375Handle;
    return reinterpret_cast<Ch375Handle>(device);
  }

  bool Close(Ch375Handle handle) override {
    return CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE;
  }

  bool Control(Ch375Handle handle, std::uint8_t* buffer, std::size_t inLength,
               std::size_t outLength, std::size_t& returned) override {
    returned = 0;
    DWORD done = 0;
    if (!DeviceIoControl(reinterpret_cast<HANDLE>(handle), kControlCode, buffer,
                         static_cast<DWORD>(inLength), buffer, static_cast<DWORD>(outLength),
                         &done, nullptr)) {
      return false;
    }
    returned = done < outLength ? done : outLength;
    return true;
  }
};

}  // namespace

Ch375Platform& SystemCh375() {
  if (vbus::BusRoot()) return vbus::BusCh375();
  static Win32Ch375 platform;  // made on first use: loading a DLL does nothing by itself
  return platform;
}

}  // namespace platform
