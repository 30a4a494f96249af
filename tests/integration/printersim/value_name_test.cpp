// The three encodings of a value name, decoded directly and through the port.
#include <gtest/gtest.h>

#include "bus_client.h"
#include "printer/value_name.h"

namespace printersim {
namespace {

using sim::printer::DecodeValueName;
using sim::printer::NameEncoding;

TEST(ValueName, DecodesEachEncodingExactly) {
  struct Case {
    const char* what;
    Bytes message;
    NameEncoding encoding;
    std::string bytes;
  };
  // A standard name keeps its bytes packed, while a converted one widens each byte to a 16-bit
  // unit. A lone X gives the same unit both ways and is reported as Converted, as is an empty
  // message. In the last row the unit 00 00 ends the name, so 41 42 is dropped.
  const Case cases[] = {
      {"standard, odd length", StandardName("\x1bV\r"), NameEncoding::Standard, "\x1bV\r"},
      {"standard, even length", StandardName("\x1bMI\r"), NameEncoding::Standard, "\x1bMI\r"},
      {"standard print file", StandardName("sendfile:a.prn"), NameEncoding::Standard, "sendfile:a.prn"},
      {"converted", ConvertedName("\x1b&L 1\r"), NameEncoding::Converted, "\x1b&L 1\r"},
      {"converted, bytes above 0x7f", ConvertedName("\x1bT \xe9\r"), NameEncoding::Converted, "\x1bT \xe9\r"},
      {"device ID", DeviceIdName(), NameEncoding::DeviceId, "GETDEVICEID"},
      {"one unit decodes alike either way", StandardName("X"), NameEncoding::Converted, "X"},
      {"empty", {}, NameEncoding::Converted, ""},
      {"ends at a zero unit", Bytes{0x1B, 0x56, 0x00, 0x00, 0x41, 0x42}, NameEncoding::Standard, "\x1bV"},
  };
  for (const Case& c : cases) {
    // A failed decode gives an empty result, which the ASSERT catches before it is dereferenced.
    const auto decoded = DecodeValueName(c.message);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->encoding, c.encoding) << c.what;
    EXPECT_EQ(decoded->bytes, c.bytes) << c.what;
  }
  EXPECT_FALSE(DecodeValueName(Bytes{0x1B, 0x56, 0x0D}));  // half a unit
}

class PortNames : public PrinterSim {};

TEST_F(PortNames, SameCommandInBothEncodingsGetsOneAnswer) {
  const PortAnswer standard = Command(kC, "\x1bV\r", Encoding::Standard);
  const PortAnswer converted = Command(kC, "\x1bV\r", Encoding::Converted);
  EXPECT_EQ(standard.status, 0u);
  EXPECT_EQ(standard.data, converted.data);
  // Equal answers alone would also pass if both encodings were refused with the same error text.
  EXPECT_FALSE(HoldsErrorText(standard.Text())) << standard.Text();
}

TEST_F(PortNames, OnlyWidenedNamesMayLeaveOutTheFraming) {
  // The bare MI lacks the leading \x1b and the closing \r. It runs when widened, while the packed
  // form of the same two letters is refused.
  EXPECT_EQ(Command(kC, "MI", Encoding::Converted).Text(), "OK");
  EXPECT_EQ(Command(kC, "MI", Encoding::Standard).Text(), "COMMAND ERROR");
  EXPECT_EQ(Ask(kC, "\x1bMI\r"), "OK");
}

TEST_F(PortNames, MalformedNamesAndUnknownCommands) {
  // A name that cannot be decoded fails the call itself, with status 87. A readable name with an
  // unknown command gets an error text as its answer instead.
  EXPECT_EQ(Query(kA, Bytes{0x1B, 0x56, 0x0D}).status, 87u);
  EXPECT_EQ(Ask(kA, "\x1bNOSUCH\r"), "COMMAND ERROR");
  EXPECT_EQ(Ask(kA, "\x1bMI\r\x1bME\r"), "COMMAND ERROR");  // one command per name
}

}  // namespace
}  // namespace printersim
