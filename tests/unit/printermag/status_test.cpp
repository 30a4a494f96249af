// The status channel: finding the queue's USB device, the request and its two answer
// forms, and a device that stays silent or fails.
#include <string>
#include <vector>

#include "fixture.h"
#include "printer/status/status_device.h"

namespace printermag_test {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

using Interfaces = std::vector<platform::UsbPrinterInterface>;

struct SelectCase {
  Interfaces interfaces;
  std::u16string instanceId;
  std::optional<std::size_t> chosen;
};

// Two printers on one hub as Windows names them. The second one's id does not name the
// first one's location, so the location rule alone would take the first printer for it.
const std::string kPath1 =
    "\\\\?\\usbprint#card414#7&2c&0&usb001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kPath2 =
    "\\\\?\\usbprint#card414#7&2c&0&usb002#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string kId1 = u"USBPRINT\\CARD414\\7&2C&0&USB001";
const std::u16string kId2 = u"USBPRINT\\CARD414\\7&2C&0&USB002";
const platform::UsbPrinterInterface kPrinter1{kPath1, u"Port_#0001.Hub_#0001"};
const platform::UsbPrinterInterface kPrinter2{kPath2, u"Port_#0002.Hub_#0001"};

TEST(SelectUsbPrinter, TakesTheInterfaceWhosePathNamesTheQueuesInstance) {
  std::string upper = kPath2;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const SelectCase cases[] = {
      {{kPrinter1, kPrinter2}, kId2, 1},
      {{kPrinter1, kPrinter2}, kId1, 0},
      {{kPrinter2, kPrinter1}, kId1, 1},
      {{kPrinter1, {upper, kPrinter2.location}}, kId2, 1},  // case is ignored
      // A path that names the instance wins over an earlier one the location rule takes.
      {{{"\\\\?\\usbprint#other#1#{x}", u"Port_#0009"}, kPrinter2}, kId2, 1},
      // No path names exactly this instance (an id that only begins one, a path without
      // the "\\?\" form): the location rule decides.
      {{kPrinter2, kPrinter1}, u"USBPRINT\\CARD414\\7&2C&0&USB00", 0},
      {{{kPath1.substr(4), u"Port_#0001.Hub_#0001"}, kPrinter2}, kId1, 0},
      {{{kPath1, u"Port_#0001"}, kPrinter2}, u"USBPRINT\\CARD414\\7&2C&0&USB003&Port_#0001", 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(printer::SelectUsbPrinter(cases[i].interfaces, cases[i].instanceId), cases[i].chosen)
        << i;
}

TEST(SelectUsbPrinter, WithoutAPathMatchTakesTheFirstInterfaceWhoseLocationTheIdDoesNotName) {
  // Bus-shaped paths never name an instance. The id of the second printer on a hub names
  // the location of the first one.
  const std::u16string id = u"USBPRINT\\CARD414\\7&2C&0&USB002&Port_#0001.Hub_#0001&Port_#0003_";
  const SelectCase cases[] = {
      {{{"a", u"Port_#0001.Hub_#0001"}, {"b", u"Port_#0002.Hub_#0001"}}, id, 1},
      {{{"a", u"Port_#0002.Hub_#0001"}, {"b", u"Port_#0001.Hub_#0001"}}, id, 0},
      {{{"a", u"Port_#0003 "}, {"b", u"Port_#0004"}}, id, 1},  // trailing space counts as "_"
      {{{"a", u"Port_#0003"}, {"b", u"Port_#0004"}}, id, 1},
      {{{"a", u""}, {"b", u"Port_#0005"}}, id, 1},             // an empty text occurs everywhere
      {{{"a", u"Port_#0001.Hub_#0001"}}, id, std::nullopt},
      {{{"a", u""}}, id, std::nullopt},
      {{}, id, std::nullopt},
      // The Windows pair with the paths taken away: the rule alone picks the first printer.
      {{{"a", kPrinter1.location}, {"b", kPrinter2.location}}, kId2, 0},
      {{{"/bus/usbprint/usb002", u"Port_#0002"}}, u"", 0},  // an empty id matches no path
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(printer::SelectUsbPrinter(cases[i].interfaces, cases[i].instanceId), cases[i].chosen)
        << i;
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

TEST_F(StatusWithDevice, QueueNameIsCheckedAndUsedAsUtf16) {
  // A "\\" in the converted name would reach another key.
  registry.SetInstanceId("Card A\\..\\Other", u"USB001");
  EXPECT_FALSE(printer::ReadDeviceInstanceId(registry, "Card A\\..\\Other"));
  EXPECT_FALSE(printer::ReadDeviceInstanceId(registry, ""));
  EXPECT_EQ(printer::ReadDeviceInstanceId(registry, "Card A"),
            std::optional<std::u16string>(u"USBPRINT\\CARDA\\7&1&0&USB002&Port_#0001"));
  // The key is named by the converted name, whatever bytes the ANSI text has for it
  // (the fake narrows the unit U+00E9 to the byte 0xE9).
  const std::string ansi = platform::Utf16ToAnsi(u"Card \u00e9");
  registry.SetInstanceId("Card \xE9", u"USB009");
  EXPECT_EQ(printer::ReadDeviceInstanceId(registry, ansi), std::optional<std::u16string>(u"USB009"));
  EXPECT_EQ(registry.opened.back(),
            "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card \xE9\\PnPData");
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
