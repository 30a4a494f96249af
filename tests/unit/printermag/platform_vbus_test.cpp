// The Linux backends of the USB printer devices and the device context, against sockets
// made in the test on a private bus folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/devicecontext.h"
#include "platform/usbprint.h"
#include "posix_fixtures.h"

namespace {

using testing_posix::SeqpacketDevice;
using testing_posix::TempDir;

// The bus folder is read once per process, so it is set before any test runs.
TempDir& Bus() {
  // Static locals are initialised in order on the first call, so the folder exists before its path
  // goes into the environment. Overwriting is on, so a value inherited from the shell cannot send
  // the tests to another bus.
  static TempDir bus;
  static const bool set = setenv("CARDSTATION_VBUS", bus.path().c_str(), 1) == 0;
  (void)set;
  return bus;
}
// Initialising this constant calls Bus() during static initialisation, before main starts the
// tests. The comma operator drops the returned folder and leaves true.
const bool kBusSet = (Bus(), true);

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The second socket is created first, yet the list must come back as a, then b. The location file
// itself is not listed, a device without one gets an empty text, and the trailing space in "USB002
// " is kept.
TEST(UsbPrintVbus, ListsSocketsWithoutADotWithTheirLocationTexts) {
  testing_posix::WriteFile(Bus() / "usbprint/b.location", "USB002 ");
  SeqpacketDevice b(Bus() / "usbprint/b");
  SeqpacketDevice a(Bus() / "usbprint/a");
  SeqpacketDevice dotted(Bus() / "usbprint/c.sock");
  ASSERT_TRUE(a.ok() && b.ok() && dotted.ok());

  std::vector<platform::UsbPrinterInterface> interfaces;
  ASSERT_TRUE(platform::SystemUsbPrint().ListInterfaces(interfaces));
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].path, Bus() / "usbprint/a");
  EXPECT_EQ(interfaces[0].location, u"");
  EXPECT_EQ(interfaces[1].path, Bus() / "usbprint/b");
  EXPECT_EQ(interfaces[1].location, u"USB002 ");
}

TEST(UsbPrintVbus, WriteIsOneMessageAndReadReturnsTheAnswerOrGivesUpInTime) {
  // Creating the folder here lets the test run alone; it is no error if the folder already exists.
  std::filesystem::create_directories(Bus() / "usbprint");
  SeqpacketDevice device(Bus() / "usbprint/st");
  ASSERT_TRUE(device.ok());
  // Open has to return before Accept is called on this same thread, so it must not wait for the
  // device to accept.
  auto open = platform::SystemUsbPrint().Open(Bus() / "usbprint/st");
  ASSERT_TRUE(open);
  const int peer = device.Accept();
  ASSERT_GE(peer, 0);

  ASSERT_TRUE(open->Write(reinterpret_cast<const std::uint8_t*>("\033E 2\r"), 5));
  bool ok = false;
  EXPECT_EQ(device.Receive(peer, ok), Bytes("\033E 2\r"));
  // The literal is split because a hex escape takes every hex digit after it: written together,
  // the digits 17 would become part of the escape.
  ASSERT_TRUE(device.Send(peer, Bytes("\x15" "17")));
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(open->Read(answer, 1024, std::chrono::milliseconds(1000)));
  EXPECT_EQ(answer, Bytes("\x15" "17"));

  // A device that does not answer: the read ends after its limit, not later.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(open->Read(answer, 1024, std::chrono::milliseconds(200)));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The limit is 200 ms. The lower bound proves that the read really waited, and the upper one
  // leaves 1300 ms for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));

  // An answer longer than the read takes only what fits.
  ASSERT_TRUE(device.Send(peer, std::vector<std::uint8_t>(2000, 'x')));
  ASSERT_TRUE(open->Read(answer, 1024, std::chrono::milliseconds(1000)));
  // Of the 2000 bytes sent, 976 do not arrive in this answer, and the read still succeeds.
  EXPECT_EQ(answer.size(), 1024u);
}

TEST(UsbPrintVbus, OpeningAMissingDeviceFails) {
  EXPECT_FALSE(platform::SystemUsbPrint().Open(Bus() / "usbprint/none"));
}

TEST(DeviceContextVbus, TextOutputIsOneMessageToTheQueuesGdiSocket) {
  std::filesystem::create_directories(Bus() / "printers/Card A");
  SeqpacketDevice gdi(Bus() / "printers/Card A/gdi");
  ASSERT_TRUE(gdi.ok());
  const auto dc = platform::PrinterDeviceContext::ForQueue("Card A");
  ASSERT_TRUE(dc);

  std::vector<std::uint8_t> received;
  // DrawTextAt waits for the device's status, so the device side needs its own thread. Each
  // drawing makes a new connection: the loop accepts twice and answers first 0, then 5. A nonzero
  // status makes the second drawing fail.
  std::thread device([&] {
    for (const std::uint8_t status : {std::uint8_t{0}, std::uint8_t{5}}) {
      const int peer = gdi.Accept();
      // Leaving on a failed accept lets join() return, so the test fails instead of hanging.
      if (peer < 0) return;
      bool ok = false;
      received = gdi.Receive(peer, ok);
      gdi.Send(peer, {status, 0, 0, 0});
    }
  });
  EXPECT_TRUE(platform::SystemDeviceContext().DrawTextAt(dc->handle(), 1, -2, u"~C0&B 3 12"));
  EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(dc->handle(), 0, 0, u"x"));
  device.join();
  // Only the second message is left, since each round overwrites it: eight zero bytes of position,
  // then the letter x in two bytes. Reading it is safe from a race only after the join.
  EXPECT_EQ(received, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'x', 0}));

  EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(nullptr, 0, 0, u"x"));
  // A queue without a drawing socket still gets a context; the failure shows only when something
  // is drawn.
  const auto noGdi = platform::PrinterDeviceContext::ForQueue("No Gdi");
  ASSERT_TRUE(noGdi);
  EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(noGdi->handle(), 0, 0, u"x"));
}

TEST(DeviceContextVbus, FirstMessageCarriesPositionAndUtf16Text) {
  std::filesystem::create_directories(Bus() / "printers/Q2");
  SeqpacketDevice gdi(Bus() / "printers/Q2/gdi");
  ASSERT_TRUE(gdi.ok());
  const auto dc = platform::PrinterDeviceContext::ForQueue("Q2");
  ASSERT_TRUE(dc);
  std::vector<std::uint8_t> received;
  std::thread device([&] {
    const int peer = gdi.Accept();
    if (peer < 0) return;
    bool ok = false;
    received = gdi.Receive(peer, ok);
    gdi.Send(peer, {0, 0, 0, 0});
  });
  EXPECT_TRUE(platform::SystemDeviceContext().DrawTextAt(dc->handle(), 1, -2, u"A\u00e9"));
  device.join();
  // The position is two 32-bit numbers, low byte first: 1 is 01 00 00 00 and -2 is FE FF FF FF.
  // The text follows as UTF-16 in the same byte order, so U+00E9 is E9 00, with no length or
  // closing zero.
  EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 'A', 0, 0xE9, 0}));
}

TEST(DeviceContextVbus, PointersToNoRecordAreRefusedWithoutFaulting) {
  std::filesystem::create_directories(Bus() / "printers/Q3");
  SeqpacketDevice gdi(Bus() / "printers/Q3/gdi");
  ASSERT_TRUE(gdi.ok());
  // Memory that is no longer mapped: reading through the pointer would crash the caller.
  const long page = ::sysconf(_SC_PAGESIZE);
  void* gone = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(gone, MAP_FAILED);
  ASSERT_EQ(::munmap(gone, static_cast<std::size_t>(page)), 0);
  // Readable memory that a record was never made in, though it names the queue.
  alignas(8) char stranger[512] = {};
  std::memcpy(stranger + 4, "Q3", 2);
  // A record that straddles the end of what is mapped.
  void* two = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(two, MAP_FAILED);
  // Only 8 bytes are left before the page ends. The number takes 4 and the name with its zero
  // takes 3, so the start can be read, but anything past the eighth byte lies in the page unmapped
  // below.
  auto* edge = static_cast<char*>(two) + page - 8;
  const std::uint32_t magic = 0x43444B52;
  std::memcpy(edge, &magic, sizeof magic);
  std::memcpy(edge + 4, "Q3", 3);
  ASSERT_EQ(::munmap(static_cast<char*>(two) + page, static_cast<std::size_t>(page)), 0);

  for (void* dc : {gone, static_cast<void*>(stranger), static_cast<void*>(edge)})
    EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(dc, 0, 0, u"x")) << dc;
  ::munmap(two, static_cast<std::size_t>(page));

  // Nothing of those reached the device: the first message it gets is the real one's.
  const auto dc = platform::PrinterDeviceContext::ForQueue("Q3");
  ASSERT_TRUE(dc);
  std::vector<std::uint8_t> received;
  // The device starts accepting only after the three refused calls. Had one of them connected, its
  // message would be waiting first in line and the check would see x instead of y.
  std::thread device([&] {
    const int peer = gdi.Accept();
    if (peer < 0) return;
    bool ok = false;
    received = gdi.Receive(peer, ok);
    gdi.Send(peer, {0, 0, 0, 0});
  });
  EXPECT_TRUE(platform::SystemDeviceContext().DrawTextAt(dc->handle(), 0, 0, u"y"));
  device.join();
  EXPECT_EQ(received, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 'y', 0}));
}

// The name becomes a folder under printers, so an empty name, a dot name or one with a slash would
// point elsewhere. These are refused when the context is made, not at the first drawing.
TEST(DeviceContextVbus, QueueNamesThatLeaveTheQueueFolderAreRefused) {
  for (const char* name : {"", ".", "..", "a/b", "../gdi"})
    EXPECT_FALSE(platform::PrinterDeviceContext::ForQueue(name)) << name;
}

}  // namespace
