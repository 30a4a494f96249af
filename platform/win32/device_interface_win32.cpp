#include "device_interface_win32.h"

#include <vector>

#include "text_win32.h"

namespace platform::win32 {

bool DeviceInterfacePath(HDEVINFO set, const GUID& interfaceClass, unsigned index,
                         std::string& path) {
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &interfaceData))
    return false;

  // First the size the path record needs, then the record itself, kept in DWORDs so its
  // size field is aligned as the API wants.
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr))
    return false;
  std::string text = Utf8FromWide(detail->DevicePath);
  if (text.empty()) return false;
  path = std::move(text);
  return true;
}

}  // namespace platform::win32
