// The status channel: finding the queue's USB device, the request and its two answer
// forms, and a device that stays silent or fails.
#include <string>
#include <vector>

#include "fixture.h"
#include "printer/status_device.h"

namespace printermag_test {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SelectUsbPrinter, TakesTheFirstInterfaceWhoseLocationTheIdDoesNotName) {
  using Interfaces = std::vector<platform::UsbPrinterInterface>;
  // The id of the second printer on a hub names the location of the first one.
  const std::u16string id = u"USBPRINT\\CARD414\\7&2C&0&USB002&Port_#0001.Hub_#0001&Port_#0003_";
  struct Case {
    Interfaces interfaces;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {{{"a", u"Port_#0001.Hub_#0001"}, {"b", u"Port_#0002.Hub_#0001"}}, 1},
      {{{"a", u"Port_#0002.Hub_#0001"}, {"b", u"Port_#0001.Hub_#0001"}}, 0},
      {{{"a", u"Port_#0003 "}, {"b", u"Port_#0004"}}, 1},  // trailing space counts as "_"
      {{{"a", u"Port_#0003"}, {"b", u"Port_#0004"}}, 1},
      {{{"a", u""}, {"b", u"Port_#0005"}}, 1},             // an empty text occurs everywhere
      {{{"a", u"Port_#0001.Hub_#0001"}}, std::nullopt},
      {{{"a", u""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(printer::SelectUsbPrinter(cases[i].interfaces, id), cases[i].chosen) << i;
}

using Status = PrinterFakes;

class StatusWithDevice : public PrinterFakes {
 protected:
  void SetUp() override {
    PrinterFakes::SetUp();
    registry.SetInstanceId("Card A", u"USBPRINT\\CARDA\\7&1&0&USB002&Port_#0001");
    usbPrint.devices["dev0"] = {u"Port_#0001", Bytes("\x15" "99"), false};
    usbPrint.devices["dev1"] = {u"Port_#0002", Bytes("\x15" "17"), false};
    printer::SetLastPrinterName("Card A");
  }
};

TEST_F(Status, BeforeAnyQueueWasOpenedReturns0WithStatus0) {
  usbPrint.devices["dev0"] = {u"USB001", Bytes("\x15" "17"), false};
  int status = -1;
  EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(usbPrint.openedPaths.empty());
  EXPECT_EQ(KRTPRNGetPrinterStatus(nullptr), 0);
}

TEST_F(StatusWithDevice, WritesTheRequestToTheQueuesDeviceAndDecodesTheAnswer) {
  struct Case {
    std::string answer;
    int status;
  };
  const Case cases[] = {
      {"\x15" "17", 17},
      {"\x15" "0", 0},
      {"\x10" "OUT OF RIBBON", 8},
      {"\x10" "PRINT HEAD OPEN\r\n", 7},
      {"\x10", 0},
      {"X17", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    usbPrint.devices["dev1"].answer = Bytes(c.answer);
    usbPrint.written.clear();
    int status = -1;
    EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 1) << c.answer;
    EXPECT_EQ(status, c.status) << c.answer;
    EXPECT_EQ(usbPrint.written, (std::vector<std::vector<std::uint8_t>>{Bytes("\033E 2\r")}));
    EXPECT_EQ(usbPrint.openedPaths.back(), "dev1");
    EXPECT_EQ(usbPrint.openNow, 0);
  }
  EXPECT_EQ(registry.opened.back(),
            "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card A\\PnPData");
}

TEST_F(StatusWithDevice, SilentOrFailingDeviceGives0AndIsClosed) {
  usbPrint.devices["dev1"].answer.reset();
  int status = -1;
  EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(usbPrint.openNow, 0);
  EXPECT_GT(usbPrint.lastReadLimit.count(), 0);
  EXPECT_LE(usbPrint.lastReadLimit, platform::kUsbPrintReadLimit);

  usbPrint.devices["dev1"] = {u"Port_#0002", Bytes("\x15" "17"), true};
  status = -1;
  EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(usbPrint.openNow, 0);
}

TEST_F(StatusWithDevice, NoInstanceIdOrNoSetupServiceFindsNoDevice) {
  printer::SetLastPrinterName("Card B");
  int status = -1;
  EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 0);
  EXPECT_EQ(status, 0);

  printer::SetLastPrinterName("Card A");
  usbPrint.setupAvailable = false;
  EXPECT_EQ(KRTPRNGetPrinterStatus(&status), 0);
  EXPECT_TRUE(usbPrint.openedPaths.empty());
}

TEST_F(StatusWithDevice, QueueNameCannotReachAnotherKey) {
  registry.SetInstanceId("Card A\\..\\Other", u"USB001");
  EXPECT_FALSE(printer::ReadDeviceInstanceId(registry, "Card A\\..\\Other"));
  EXPECT_EQ(printer::ReadDeviceInstanceId(registry, "Card A"),
            std::optional<std::u16string>(u"USBPRINT\\CARDA\\7&1&0&USB002&Port_#0001"));
}

TEST_F(StatusWithDevice, InstanceIdFillingTheWholeBufferEndsThere) {
  const std::u16string full(1024, u'Z');
  registry.SetInstanceId("Card A", full);  // 2050 bytes with the zero: does not fit
  EXPECT_FALSE(printer::ReadDeviceInstanceId(registry, "Card A"));
  std::string exact(2048, 'Z');
  registry.keys[Lower("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card A\\PnPData")]
      ["DeviceInstanceId"] = exact;
  const auto id = printer::ReadDeviceInstanceId(registry, "Card A");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 1024u);
}

}  // namespace
}  // namespace printermag_test
