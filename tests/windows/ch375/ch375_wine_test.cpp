// With no CH375 driver installed, SetupAPI finds no reader: every open fails, and every
// reader command gives 23 after its 2 ms pause. The key file is found beside the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "sorncard/card_state.h"
#include "sorncard/ch375/device_channel.h"
#include "sorncard/keyfile/key_file_format.h"
#include "sorncard/plx/area_key_file.h"
#include "sorncard/plx/ch375_reader_device.h"
#include "sorncard/plx/plx_operations.h"

namespace {

using namespace sorncard::plx;
using sorncard::ch375::DeviceChannelOpen;
using sorncard::ch375::kInvalidCh375Handle;
using sorncard::ch375::ProcessSlotTable;

TEST(Ch375OnWine, SearchFindsNothing) {
  EXPECT_EQ(DeviceChannelOpen(ProcessSlotTable(), -1), kInvalidCh375Handle);
  EXPECT_EQ(DeviceChannelOpen(ProcessSlotTable(), 0), kInvalidCh375Handle);
  EXPECT_EQ(DeviceChannelOpen(ProcessSlotTable(), 15), kInvalidCh375Handle);
  // Failed opens must not use up a place in the process-wide table.
  EXPECT_EQ(ProcessSlotTable().OpenCount(), 0u);
}

TEST(Ch375OnWine, EveryCommandGivesTwentyThreeAfterItsPause) {
  std::uint8_t serial[4] = {}, out[64] = {}, pair[2] = {};
  const std::uint8_t key[6] = {}, data[48] = {};
  // The commands share one link, so a failure in one must not alter the result of the next.
  PlxLink& link = ProcessLink();
  // The lambdas hold references to the buffers above and run in the loop below, within the same
  // scope.
  const std::vector<std::function<PlxResult()>> commands = {
      [&] { return piccrequest(link, serial); },
      [&] { return piccrequestex(link, serial); },
      [&] { return piccauthkey1(link, serial, 0, 1, key); },
      [&] { return piccauthkey2(link, serial, 0, 1); },
      [&] { return picchalt(link); },
      [&] { return piccread(link, 4, out); },
      [&] { return piccwrite(link, 4, data); },
      [&] { return piccreadex(link, 0, serial, 1, 0, key, out); },
      [&] { return piccwriteex(link, 0, serial, 1, 0, key, data); },
      [&] { return piccchangesinglekey(link, 0, serial, 0, 0, key, key); },
      [&] { return piccchangesinglekeyex(link, 16, serial, 1, 0, key, data); },
      [&] { return piccchangeallkey(link, 0, serial, pair, 0); },
      [&] { return pcdwritekeytoe2(link, 0, 0, key); },
      [&] { return pcdwritekeytoram(link, 0, 0, data); },
      [&] { return pcdgetcustomizedata1(link, out); },
      [&] { return pcdsetcustomizedata1(link, data); },
      [&] { return lcddispfull(link, "ABC"); },
      [&] { return pcdbeep(link, 50); },
      [&] { return pcdgetdevicenumber(link, out); },
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The steady clock cannot be set back during the measurement. Two milliseconds is a lower
    // bound; a slow machine may take longer without failing.
    const auto start = std::chrono::steady_clock::now();
    // The rows have no names, so the message gives the position, counted from 0: 0 is piccrequest
    // and 18 is pcdgetdevicenumber.
    EXPECT_EQ(commands[i](), 23) << "command " << i;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2))
        << "command " << i;
  }
}

TEST(Ch375OnWine, TheDeviceFindsNoReader) {
  // Declared before the device, which is built on it, so it outlives the device. The last check
  // reads the error from here and not from the device.
  sorncard::CardState state;
  sorncard::Ch375ReaderDevice device(state);
  // Probe reports the missing reader as 0, while the commands after it return the error 23 itself.
  EXPECT_EQ(device.Probe(), 0);
  EXPECT_EQ(device.ScanCard(), 23);
  EXPECT_EQ(device.Beep(50), 23);
  EXPECT_EQ(state.LastErrorByte, 23);
}

TEST(Ch375OnWine, KeyFileBesideTheProgram) {
  const std::string folder = platform::HostProgramDirectory();
  ASSERT_FALSE(folder.empty());
  // The file name is appended directly to the folder, so the folder must end in its separator.
  EXPECT_EQ(folder.back(), '\\');
  const std::string path = folder + sorncard::keyfile::kAreaKeyFileName;
  // Area 5 with the key 1 to 6; the checks after reading look for the area and the last key byte.
  const auto image = sorncard::keyfile::EncodeKeyFile({5, {1, 2, 3, 4, 5, 6}});
  {
    // The inner block closes the file, and so writes out its buffer, before it is read back.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::uint8_t area = 0, key[6] = {};
  EXPECT_EQ(readareakeyfile(&area, key), 0);
  // Removed before the checks so that it is gone whatever they find. The final read relies on
  // this: with no file it must give kKeyFileUnreadable.
  std::remove(path.c_str());
  EXPECT_EQ(area, 5);
  EXPECT_EQ(key[5], 6);
  EXPECT_EQ(readareakeyfile(&area, key), kKeyFileUnreadable);
}

}  // namespace
