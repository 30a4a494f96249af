// Every System*() backend on a bus whose devices are served over TCP alone, in a program
// of its own: CARDSTATION_VBUS names the folder before the process first reads it (the
// test's environment sets it; on Windows a Windows path). On Windows this is the path every
// DLL takes when the variable is set; on Linux it is the TCP form picked for want of a
// socket file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ch375.h"
#include "platform/devicecontext.h"
#include "platform/hid.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/usbprint.h"
#include "platform/utf16le.h"
#include "tcp_device.h"

namespace {

using testing_tcp::TcpDevice;
using testing_tcp::TcpResponder;
using Bytes = std::vector<std::uint8_t>;

// The folder the environment names, emptied, with a cookie of its own.
class SystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* value = std::getenv("CARDSTATION_VBUS");
    ASSERT_NE(value, nullptr) << "the test's environment names the bus";
    root_ = value;
    const std::filesystem::path folder(std::u8string(root_.begin(), root_.end()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < cookie_.size(); ++i) cookie_[i] = static_cast<std::uint8_t>(i * 31 + 5);
    testing_tcp::WriteFile(root_ + "/cookie", std::string(cookie_.begin(), cookie_.end()));
  }
  std::string operator/(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
  platform::bus_tcp::Cookie cookie_{};
};

Bytes Status(std::uint32_t status, const Bytes& data = {}) {
  Bytes out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(status >> shift));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST_F(SystemBus, HidReadersAreTheTcpEntries) {
  TcpDevice reader(*this / "hid/1234_5678", cookie_);
  ASSERT_TRUE(reader.ok());
  platform::HidPlatform& hid = platform::SystemHid();
  std::string path;
  ASSERT_TRUE(hid.PresentDevices()->PathAt(0, path));
  EXPECT_EQ(path, *this / "hid/1234_5678");
  EXPECT_FALSE(hid.PresentDevices()->PathAt(1, path));
  auto writer = hid.Open(*this / "hid/1234_5678", platform::HidAccess::Write);
  ASSERT_NE(writer, nullptr);
  const int peer = reader.Accept();
  ASSERT_GE(peer, 0);
  platform::Report report{};
  report[1] = 0x32;
  std::uint32_t error = 0;
  ASSERT_TRUE(writer->Write(report, error));
  bool ok = false;
  EXPECT_EQ(reader.Receive(peer, ok), Bytes(report.begin(), report.end()));
}

TEST_F(SystemBus, Ch375CallsAreOneMessageEachWay) {
  TcpResponder reader(*this / "ch375/reader", cookie_, [](const Bytes& call) {
    Bytes answer = call;
    answer.push_back(0x90);
    return answer;
  });
  ASSERT_TRUE(reader.ok());
  platform::Ch375Platform& ch375 = platform::SystemCh375();
  std::string path;
  ASSERT_TRUE(ch375.InterfacePath(0, path));
  std::string none;
  EXPECT_FALSE(ch375.InterfacePath(1, none));
  const platform::Ch375Handle handle = ch375.Open(*this / "ch375/reader");
  ASSERT_NE(handle, platform::kInvalidCh375Handle);
  EXPECT_GE(handle, 16u) << "the device channel takes a value below 16 for a slot number";
  std::uint8_t block[16] = {7, 0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD};
  std::size_t returned = 0;
  ASSERT_TRUE(ch375.Control(handle, block, 10, sizeof block, returned));
  EXPECT_EQ(returned, 11u);
  EXPECT_EQ(block[9], 0xCD);
  EXPECT_EQ(block[10], 0x90);
  EXPECT_TRUE(ch375.Close(handle));
  EXPECT_FALSE(ch375.Control(handle, block, 10, sizeof block, returned));
}

TEST_F(SystemBus, PrinterQueuesWithTheSpoolerAndRegistryOnTheLibrarySide) {
  const std::string queue = *this / "printers/Card A";
  TcpResponder port(queue + "/port", cookie_, [](const Bytes& name) {
    return name == platform::Utf16LeBytes(u"Status") ? Status(0, {'O', 'K'}) : Status(2);
  });
  ASSERT_TRUE(port.ok());
  testing_tcp::WriteFile(queue + "/driver", "");
  Bytes devMode(220, 0);
  devMode[68] = 220;
  testing_tcp::WriteFile(queue + "/devmode", std::string(devMode.begin(), devMode.end()));

  platform::Spooler& spooler = platform::SystemSpooler();
  EXPECT_EQ(spooler.ListQueues(), std::vector<std::u16string>{u"Card A"});
  platform::PrinterHandle handle = nullptr;
  ASSERT_TRUE(spooler.OpenQueue(u"Card A", platform::kPrinterAllAccess, handle));
  std::uint32_t needed = 0;
  std::uint8_t driver[64] = {};
  EXPECT_TRUE(spooler.GetDriverInfo1(handle, driver, sizeof driver, needed));

  // The port answers the first query; the second comes from the registry, unasked.
  for (int round = 0; round < 2; ++round) {
    std::uint32_t type = 0;
    std::uint8_t data[8] = {};
    ASSERT_EQ(spooler.QueryData(handle, u"Status", type, data, sizeof data, needed), 0u) << round;
    EXPECT_EQ(needed, 2u);
    EXPECT_EQ(data[0], 'O');
  }
  EXPECT_EQ(port.Received().size(), 1u);
  std::uint32_t type = 0;
  EXPECT_EQ(spooler.QueryData(handle, u"Other", type, nullptr, 0, needed), 2u);

  auto key = platform::SystemRegistry().OpenLocalMachine(
      "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card A\\PrinterDriverData");
  ASSERT_NE(key, nullptr);
  std::uint8_t value[8] = {};
  std::uint32_t size = sizeof value;
  EXPECT_EQ(key->QueryValue(u"Status", type, value, size), 0u);
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(key->DeleteValue(u"Status"));
  EXPECT_EQ(key->QueryValue(u"Status", type, value, size), 2u);

  // The device mode is read and written back over the file that is there.
  platform::PrinterInfo2 info;
  ASSERT_TRUE(spooler.GetPrinterInfo2(handle, info));
  EXPECT_EQ(info.devMode, devMode);
  devMode[100] = 0x5A;
  ASSERT_TRUE(spooler.SetPrinterDevMode(handle, devMode));
  ASSERT_TRUE(spooler.GetPrinterInfo2(handle, info));
  EXPECT_EQ(info.devMode, devMode);
  EXPECT_TRUE(spooler.CloseQueue(handle));

  // A queue name that would leave the printers folder is none.
  EXPECT_FALSE(spooler.OpenQueue(u"..", platform::kPrinterAllAccess, handle));
  EXPECT_FALSE(spooler.OpenQueue(u"Card A\\..\\..", platform::kPrinterAllAccess, handle));
}

TEST_F(SystemBus, UsbPrintersAndDeviceContexts) {
  TcpResponder status(*this / "usbprint/usb1", cookie_, [](const Bytes&) { return Bytes{'R', 'D', 'Y'}; });
  testing_tcp::WriteFile(*this / "usbprint/usb1.location", "USB001");
  std::vector<platform::UsbPrinterInterface> interfaces;
  ASSERT_TRUE(platform::SystemUsbPrint().ListInterfaces(interfaces));
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].location, u"USB001");
  auto device = platform::SystemUsbPrint().Open(interfaces[0].path);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Write(reinterpret_cast<const std::uint8_t*>("\033S"), 2));
  Bytes answer;
  ASSERT_TRUE(device->Read(answer, 2, platform::kUsbPrintReadLimit));
  EXPECT_EQ(answer, (Bytes{'R', 'D'}));

  TcpResponder gdi(*this / "printers/Card B/gdi", cookie_, [](const Bytes&) { return Status(0); });
  auto dc = platform::PrinterDeviceContext::ForQueue("Card B");
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(platform::SystemDeviceContext().DrawTextAt(dc->handle(), -3, 7, u"~1"));
  const auto drawn = gdi.Received();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (Bytes{0xFD, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, '~', 0, '1', 0}));
  // Anything but a context of ours draws nothing: memory without the marker, and an
  // address nothing is mapped at.
  std::vector<std::uint8_t> notARecord(4096, 0);
  EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(notARecord.data(), 0, 0, u"x"));
  EXPECT_FALSE(platform::SystemDeviceContext().DrawTextAt(reinterpret_cast<void*>(16), 0, 0, u"x"));
}

}  // namespace
