// KRTGetHandle's technician lines, byte for byte. Linux only: the debug channel is
// standard error there once CARDSTATION_DEBUG is set, which this program does before
// anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "KRTPrinter.h"
#include "fake_spooler.h"

namespace printer_test {
namespace {

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

struct LinesCase {
  const char* what;
  const char* queue;
  bool driverReadable;
  PortAnswer options;
  PortAnswer deviceId;
  std::string lines;
};

TEST(GetHandleDebugLines, NameOpenedPrinterAndType) {
  ASSERT_TRUE(kDebugOn);
  const std::string named = "SCReader: GetHandle: pname is Card Printer A";
  const std::string opened = "\nGetHandle: opened printer\n";
  const std::string setting = "SCReader: GetHandle: Setting PrinterType to ";
  const std::string idC2 = std::string{'\0', 11} + "MDL:522;";
  const LinesCase cases[] = {
      {"options code", "Card Printer A", true, {0, "ABC 303"}, {},
       named + opened + setting + "PrinterTypeA3\n"},
      {"device-ID code", "Card Printer A", true, {0, "none"}, {0, idC2},
       named + opened + setting + "PrinterTypeC2\n"},
      {"no code: no type line", "Card Printer A", true, {0, "none"}, {0, "xxMDL:1;"},
       named + opened},
      {"driver unreadable", "Card Printer A", false, {0, "ABC 303"}, {}, named + opened},
      {"queue does not open", "Other", true, {0, "ABC 303"}, {},
       "SCReader: GetHandle: pname is Other"},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBackend fake;
    fake.spooler.driverReadable = c.driverReadable;
    fake.spooler.port = [&](const std::u16string& name) {
      return name == u"GETDEVICEID" ? c.deviceId : c.options;
    };
    void* handle = nullptr;
    int type = 0;
    int result = -1;
    testing::internal::CaptureStderr();
    KRTGetHandle(&handle, c.queue, &type, &result);
    // The traffic dumps of the detection queries are interleaved; keep only the lines.
    const std::string written =
        std::regex_replace(testing::internal::GetCapturedStderr(),
                           std::regex("printer (query|reply)( [0-9a-f]{2})*\n"), "");
    EXPECT_EQ(written, c.lines);
  }
}

}  // namespace
}  // namespace printer_test
