// The USB status devices: answers by printer state, silence on request.
#include <gtest/gtest.h>

#include "bus_client.h"

namespace printersim {
namespace {

class StatusDevice : public PrinterSim {
 protected:
  // The status device of the default queues: usb001 is A, usb002 B, usb003 C.
  std::optional<Bytes> AskStatus(const std::string& entry, const Bytes& request = kRequest,
                                 int timeoutMs = 5000) {
    SeqClient device(bus / "usbprint" / entry);
    EXPECT_TRUE(device.connected());
    EXPECT_TRUE(device.Send(request));
    return device.Receive(timeoutMs);
  }
  static std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
  static inline const Bytes kRequest{0x1B, 'E', ' ', '2', '\r'};
};

TEST_F(StatusDevice, AnswersByState) {
  struct Case {
    const char* control;
    std::string answer;
  };
  const Case cases[] = {
      {"reset", "\x15" "0"},
      {"status code 17", "\x15" "17"},
      {"ribbon out", "\x10OUT OF RIBBON"},
      {"head open", "\x10PRINT HEAD OPEN"},
      {"feeder 0", "\x10OUT OF CARD"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Control(kB + " reset"), "ok printer reset");
    ASSERT_EQ(Control(kB + " " + c.control).rfind("ok", 0), 0u) << c.control;
    const auto answer = AskStatus("usb002");
    ASSERT_TRUE(answer) << c.control;
    EXPECT_EQ(Text(*answer), c.answer) << c.control;
  }
  // A card still in the path is no supply error, even with the feeder empty.
  ASSERT_EQ(Control(kB + " reset"), "ok printer reset");
  ASSERT_EQ(Ask(kB, "\x1bMI\r"), "OK");
  ASSERT_EQ(Control(kB + " feeder 0"), "ok feeder 0");
  EXPECT_EQ(Text(*AskStatus("usb002")), "\x15" "0");
  // Other writes are no status request.
  EXPECT_EQ(Text(*AskStatus("usb002", Bytes{'x'})), "\x10" "COMMAND ERROR");
}

TEST_F(StatusDevice, EachDeviceSpeaksForItsOwnPrinter) {
  ASSERT_EQ(Control(kC + " ribbon out"), "ok ribbon out");
  EXPECT_EQ(Text(*AskStatus("usb001")), "\x15" "0");
  EXPECT_EQ(Text(*AskStatus("usb002")), "\x15" "0");
  EXPECT_EQ(Text(*AskStatus("usb003")), "\x10OUT OF RIBBON");
}

TEST_F(StatusDevice, SilentUntilTurnedBackOn) {
  // Both connections made (and served once) before the silence, the status device's
  // first: the serving loop takes messages in that order, so an answer to the silenced
  // request would arrive before the port's answer does.
  SeqClient device(bus / "usbprint" / "usb001");
  ASSERT_TRUE(device.Send(kRequest));
  ASSERT_TRUE(device.Receive());
  SeqClient port(bus / "printers" / kA / "port");
  ASSERT_TRUE(port.Send(StandardName("\x1bV\r")));
  ASSERT_TRUE(port.Receive());

  ASSERT_EQ(Control(kA + " status silent"), "ok status silent");
  ASSERT_TRUE(device.Send(kRequest));
  ASSERT_TRUE(port.Send(StandardName("\x1bV\r")));
  ASSERT_TRUE(port.Receive());
  EXPECT_FALSE(device.Receive(0));
  ASSERT_EQ(Control(kA + " status on"), "ok status on");
  ASSERT_TRUE(device.Send(kRequest));
  const auto answer = device.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Text(*answer), "\x15" "0");

  ASSERT_EQ(Control(kA + " status next-answer \\x41x"), "ok status next answer set");
  EXPECT_EQ(Text(*AskStatus("usb001")), "Ax");
  EXPECT_EQ(Text(*AskStatus("usb001")), "\x15" "0");
}

}  // namespace
}  // namespace printersim
