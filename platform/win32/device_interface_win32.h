// The device interfaces of one SetupAPI interface class, as the HID and CH375 backends
// both list them.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <string>

namespace platform::win32 {

// The device path (UTF-8) of the interface with member index `index` of `interfaceClass`
// in `set`. False when there is no interface at that index or its path cannot be read.
bool DeviceInterfacePath(HDEVINFO set, const GUID& interfaceClass, unsigned index,
                         std::string& path);

}  // namespace platform::win32
