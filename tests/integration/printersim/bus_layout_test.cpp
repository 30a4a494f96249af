// The files the host reads: registry keys, device mode, and the location texts that
// tie each queue to its own status device.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "bus_client.h"
#include "printer/utf16.h"

namespace printersim {
namespace {

namespace fs = std::filesystem;

// Checks the folder tree a running station leaves on the bus, reading it from disk as the host
// would. ReadAll and QueueKey fetch raw file contents, and SelectedDevice replays the host's
// choice of a status device from those files alone, so a test can compare the result with the
// socket the station should have tied to a queue. The tests change the station through Control
// lines or by rewriting a file, then look at the files or the state again. They share the
// fixture's bus folder and station.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

fs::path QueueKey(const fs::path& bus, const std::string& lowerName) {
  // Key folders are in lower case and nothing here converts the name, so the caller passes it
  // already lowered.
  return bus / "registry/hklm/system/currentcontrolset/control/print/printers" / lowerName;
}

// The host's rule, on the bus as it reads it: in sorted entry order, the first device
// whose location text (trailing spaces made "_") does not occur in the instance id.
std::string SelectedDevice(const fs::path& bus, const std::string& lowerQueue) {
  const Bytes raw = ReadAll(QueueKey(bus, lowerQueue) /
                            "pnpdata/44006500760069006300650049006e007300740061006e006300650049006400");
  // Going through c_str() drops the length, so the id ends at its first zero character and a
  // stored terminator does not become part of it.
  const std::string id = sim::printer::Utf16ToUtf8(
      sim::printer::Utf16FromLeBytes(raw.data(), raw.size()).c_str());
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(bus / "usbprint")) {
    // The ".location" files sit in the same folder; only the sockets count as devices.
    if (e.is_socket()) entries.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, and the first match wins below, so without the sort
  // the result could vary.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    // A location file that is missing or empty gives an empty text, which find() locates in any
    // id, so that device is never selected.
    const Bytes loc = ReadAll(bus / "usbprint" / (entry + ".location"));
    std::string text(loc.begin(), loc.end());
    // Only the run of spaces at the end changes: "AB C  " becomes "AB C__".
    for (auto it = text.rbegin(); it != text.rend() && *it == ' '; ++it) *it = '_';
    if (id.find(text) == std::string::npos) return entry;
  }
  return "";
}

class BusLayout : public PrinterSim {};

TEST_F(BusLayout, QueueFilesAndRegistryKeys) {
  for (const auto& [queue, lower] : {std::pair{kA, "card printer a"}, {kB, "card printer b"},
                                     {kC, "card printer c"}}) {
    SCOPED_TRACE(queue);
    EXPECT_TRUE(fs::is_socket(bus / "printers" / queue / "port"));
    EXPECT_TRUE(fs::is_socket(bus / "printers" / queue / "gdi"));
    EXPECT_TRUE(fs::is_regular_file(bus / "printers" / queue / "driver"));
    EXPECT_TRUE(fs::is_directory(QueueKey(bus, lower) / "printerdriverdata"));
    EXPECT_TRUE(fs::is_empty(QueueKey(bus, lower) / "printerdriverdata"));
    // "Name", as a zero-terminated UTF-16LE string.
    const Bytes name = ReadAll(QueueKey(bus, lower) / "4e0061006d006500");
    EXPECT_EQ(name, sim::printer::Utf16LeBytes(sim::printer::Utf8ToUtf16(queue), true));

    const Bytes dm = ReadAll(bus / "printers" / queue / "devmode");
    // Has to stop the test when it fails, because the lines below read bytes 68 to 71.
    ASSERT_GE(dm.size(), 72u);
    // Both sizes are 16-bit little-endian: 220 is stored as DC 00.
    const std::size_t size = dm[68] | dm[69] << 8;
    const std::size_t extra = dm[70] | dm[71] << 8;
    EXPECT_EQ(size, 220u);
    EXPECT_EQ(dm.size(), size + extra);
    // The duplex word lies 4 bytes into the extra part, so bytes 4 and 5 must exist.
    EXPECT_GE(extra, 6u);
  }
}

TEST_F(BusLayout, StateShowsTheDuplexWordTheHostWrote) {
  const fs::path path = bus / "printers" / kA / "devmode";
  Bytes dm = ReadAll(path);
  EXPECT_EQ(StateField(kA, "duplex"), "0");
  dm[220 + 4] = 1;
  // The temporary stream closes at the end of this statement, so the whole block is on disk before
  // the state is asked for.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(dm.data()), static_cast<std::streamsize>(dm.size()));
  EXPECT_EQ(StateField(kA, "duplex"), "1");
}

TEST_F(BusLayout, EachQueueSelectsItsOwnStatusDevice) {
  EXPECT_EQ(SelectedDevice(bus, "card printer a"), "usb001");
  EXPECT_EQ(SelectedDevice(bus, "card printer b"), "usb002");
  EXPECT_EQ(SelectedDevice(bus, "card printer c"), "usb003");

  // Queues come and go; the survivors keep their devices and a newcomer gets its own.
  ASSERT_EQ(Control("remove " + kB), "ok removed " + kB);
  EXPECT_FALSE(fs::exists(bus / "usbprint/usb002"));
  EXPECT_FALSE(fs::exists(bus / "printers" / kB));
  EXPECT_FALSE(fs::exists(QueueKey(bus, "card printer b")));
  // The last word is the printer type and all before it is the queue name. The freed number 2 is
  // not reused, so the new queue gets usb004.
  ASSERT_EQ(Control("add Desk Printer B2"), "ok added Desk Printer");
  EXPECT_EQ(SelectedDevice(bus, "card printer a"), "usb001");
  EXPECT_EQ(SelectedDevice(bus, "card printer c"), "usb003");
  EXPECT_EQ(SelectedDevice(bus, "desk printer"), "usb004");

  ASSERT_EQ(Control("Desk Printer ribbon out"), "ok ribbon out");
  SeqClient device(bus / "usbprint/usb004");
  // Written as single bytes because in a string literal "\x1bE" would be read as one hex escape.
  ASSERT_TRUE(device.Send(Bytes{0x1B, 'E', ' ', '2', '\r'}));
  const auto answer = device.Receive();
  ASSERT_TRUE(answer);
  // The ribbon was taken out of Desk Printer only, so this answer shows that usb004 really belongs
  // to that queue.
  EXPECT_EQ(std::string(answer->begin(), answer->end()), "\x10OUT OF RIBBON");
}

TEST_F(BusLayout, QueueNamesThatWouldLeaveTheirFoldersAreRefused) {
  for (const char* name : {"..", ".", "a/b", "a\\b", "../../etc"}) {
    // rfind with position 0 can match only at the start, so 0 means the answer begins with
    // "error".
    EXPECT_EQ(Control(std::string("add ") + name + " A1").rfind("error", 0), 0u) << name;
  }
  EXPECT_EQ(Control("add card printer A B1").rfind("error", 0), 0u);  // same registry key
  EXPECT_EQ(Control("add X Z9"), "error unknown printer type Z9");
  EXPECT_EQ(Control("Nobody state").rfind("error unknown queue", 0), 0u);
  EXPECT_EQ(Control(kA + " fly"), "error unknown action fly");
  // From bus/printers, "../../etc" would resolve to an etc folder beside the bus.
  EXPECT_FALSE(fs::exists(bus.parent_path() / "etc" / "port"));
}

TEST_F(BusLayout, DriverFileComesAndGoes) {
  ASSERT_EQ(Control(kA + " driver missing"), "ok driver missing");
  EXPECT_FALSE(fs::exists(bus / "printers" / kA / "driver"));
  ASSERT_EQ(Control(kA + " driver present"), "ok driver present");
  EXPECT_TRUE(fs::exists(bus / "printers" / kA / "driver"));
}

TEST_F(BusLayout, StopRemovesTheDevices) {
  station->Stop();
  EXPECT_FALSE(fs::exists(bus / "printers" / kA));
  EXPECT_FALSE(fs::exists(bus / "usbprint/usb001"));
  EXPECT_FALSE(fs::exists(bus / "usbprint/usb001.location"));
}

}  // namespace
}  // namespace printersim
