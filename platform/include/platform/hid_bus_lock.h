// The lock of a HID device on the virtual device bus: the file locks/hid-<entry> in the
// bus folder, one for every client of the device <bus>/hid/<entry>. A convention of the
// clients; the device never sees it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_lock.h"

namespace platform {

// The lock file's path for the device at `devicePath`, an entry of the bus's hid folder
// `hidFolder` (either separator may end a folder).
std::string HidBusLockPath(std::string_view hidFolder, std::string_view devicePath);

// The device's lock file opened (created with its folder as needed); null when it cannot.
std::unique_ptr<FileLock> OpenHidBusLock(std::string_view hidFolder, std::string_view devicePath);

}  // namespace platform
