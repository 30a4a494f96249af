// CH375 reader devices through the reader driver: SetupAPI lists the interfaces of the
// driver's class, CreateFileA opens one, and every command block is one synchronous
// DeviceIoControl with the driver's single control code (buffered transfer).
#include "platform/ch375.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>

namespace platform {
namespace {

// The device interface class the reader driver publishes.
constexpr GUID kCh375InterfaceClass = {
    0x5E7F6BDF, 0x1CE5, 0x4D78, {0xBB, 0xCF, 0xD2, 0x0C, 0x44, 0x32, 0x9F, 0x7D}};
constexpr DWORD kControlCode = 0x00223CDC;
constexpr DWORD kDetailRecordMax = 1020;

class Win32Ch375 final : public Ch375Platform {
 public:
  bool InterfacePath(unsigned index, std::string& path) override {
    const HDEVINFO set = SetupDiGetClassDevsA(&kCh375InterfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &kCh375InterfaceClass, index, &interfaceData)) {
      // The record is kept in DWORDs so its size field is aligned as the API wants.
      DWORD storage[kDetailRecordMax / sizeof(DWORD)] = {};
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage);
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, kDetailRecordMax,
                                           nullptr, nullptr)) {
        const std::size_t room = kDetailRecordMax - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                                             DevicePath);
        const std::size_t length = strnlen(detail->DevicePath, room);
        if (length > 0 && length < room) {
          path.assign(detail->DevicePath, length);
          found = true;
        }
      }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  Ch375Handle Open(const std::string& path) override {
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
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
  static Win32Ch375 platform;  // made on first use: loading a DLL does nothing by itself
  return platform;
}

}  // namespace platform
