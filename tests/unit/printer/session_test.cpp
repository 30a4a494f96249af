// KRTGetHandle, type detection and KRTCloseHandle.
#include "printer/session/session.h"

#include <gtest/gtest.h>

#include "KRTPrinter.h"
#include "fake_spooler.h"

namespace printer_test {
namespace {

// Drives KRTGetHandle and KRTCloseHandle against the fake spooler and checks the return value, the
// result code and the outputs left behind. Detection is table-driven: a DetectionCase scripts the
// options and device-ID replies, and CheckDetection runs it in a fresh FakeBackend. The other
// tests cover null arguments, open and driver failures, buffer size and closing. The last printer
// name is held by the library and not by the fake, so tests that depend on it set it to a known
// value first.
struct DetectionCase {
  const char* what;
  PortAnswer options;
  PortAnswer deviceId;
  // Zero means a type was found; in the detection table 60 means neither reply held a usable code
  // and 61 means a query failed.
  int code;
  // Compared only when code is 0; failing rows carry a filler, since the caller's type must then
  // stay untouched.
  int type;
};

// Prepends a zero byte and the total length including both prefix bytes: the five characters of
// MDL:1 get 00 07. The braces build the prefix from single characters, so the zero byte is kept.
std::string DeviceId(const std::string& text) {
  return std::string{'\0', static_cast<char>(text.size() + 2)} + text;
}

void CheckDetection(const DetectionCase& c) {
  SCOPED_TRACE(c.what);
  FakeBackend fake;
  printer::SetLastPrinterName("before");
  // Every name except GETDEVICEID gets the options reply, so the callback does not itself check
  // the first command; the queries assertion below does.
  fake.spooler.port = [&](const std::u16string& name) {
    return name == u"GETDEVICEID" ? c.deviceId : c.options;
  };
  void* handle = nullptr;
  // -7 is neither a type nor a code used here, so an output that was never written shows up.
  int type = -7;
  int result = -7;
  EXPECT_EQ(KRTGetHandle(&handle, "Card Printer A", &type, &result), c.code == 0 ? 1 : 0);
  EXPECT_EQ(result, c.code);
  EXPECT_EQ(type, c.code == 0 ? c.type : -7);
  EXPECT_EQ(handle, FakeSpooler::Handle()) << "the handle stays with the caller either way";
  EXPECT_EQ(printer::LastPrinterName(), "Card Printer A") << "kept once the driver was read";
  ASSERT_FALSE(fake.spooler.queries.empty());
  EXPECT_EQ(fake.spooler.queries[0], Units("\033V\r"));
  // Sending a second query is not required, only that it asks for the device ID if it happens.
  if (fake.spooler.queries.size() > 1) {
    EXPECT_EQ(fake.spooler.queries[1], u"GETDEVICEID");
  }
}

TEST(Detection, FindsTheTypeOrFails) {
  // The row built from 52 and 1 sends 521;MDL:X; as the device ID. Its first two bytes are skipped
  // as the length, leaving 1;MDL:X; and therefore code 60.
  const DetectionCase cases[] = {
      DetectionCase{"earlier code in the order wins, not earlier position",
                    {0, "OPTS 414 MAG 302"},
                    {},
                    0,
                    302},
      DetectionCase{"first family A code", {0, "303;301"}, {}, 0, 301},
      DetectionCase{"family B alone", {0, "Model 412 dual"}, {}, 0, 412},
      DetectionCase{"device ID after its length bytes",
                    {0, "no code here"},
                    {0, DeviceId("MFG:X;MDL:522;")},
                    0,
                    522},
      DetectionCase{"code right after the length bytes",
                    {0, "x"},
                    {0, std::string("\0\x07", 2) + "522;X"},
                    0,
                    522},
      DetectionCase{
          "C1 before C2 wherever it stands", {0, ""}, {0, DeviceId("MDL:522;CMD:521;")}, 0, 521},
      DetectionCase{"code inside the length bytes is not found",
                    {0, "x"},
                    {0, std::string("52") + "1;MDL:X;"},
                    60,
                    0},
      DetectionCase{"a C code in the options reply does not count",
                    {0, "521"},
                    {0, DeviceId("MDL:1")},
                    60,
                    0},
      DetectionCase{"no code anywhere", {0, "V1.0"}, {0, DeviceId("MFG:X;")}, 60, 0},
      DetectionCase{"options query fails", {31, ""}, {0, DeviceId("521")}, 61, 0},
      DetectionCase{"device ID query fails", {0, "x"}, {1167, ""}, 61, 0},
      DetectionCase{"options reply longer than 255 bytes", {0, std::string(256, 'a')}, {}, 61, 0}};
  for (const DetectionCase& c : cases) CheckDetection(c);
}

TEST(GetHandle, NullPointersTouchNothing) {
  FakeBackend fake;
  // Each round passes null for one of the four arguments and checks that the remaining outputs
  // keep their values.
  for (int missing = 0; missing < 4; ++missing) {
    void* handle = reinterpret_cast<void*>(0x77);
    int type = -7;
    int result = -7;
    EXPECT_EQ(
        KRTGetHandle(missing == 0 ? nullptr : &handle, missing == 1 ? nullptr : "Card Printer A",
                     missing == 2 ? nullptr : &type, missing == 3 ? nullptr : &result),
        0);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x77));
    EXPECT_EQ(type, -7);
    EXPECT_EQ(result, -7);
  }
  // The fake is shared by all four rounds, so this covers each of them.
  EXPECT_TRUE(fake.spooler.opened.empty());
}

TEST(GetHandle, OpenAndDriverFailures) {
  FakeBackend fake;
  printer::SetLastPrinterName("before");
  void* handle = nullptr;
  int type = 0;
  int result = 0;
  EXPECT_EQ(KRTGetHandle(&handle, "No Such Queue", &type, &result), 0);
  EXPECT_EQ(result, 61);
  EXPECT_EQ(handle, nullptr);

  // The queue now opens but its driver cannot be read. The handle is therefore set, while the name
  // stays as before and no detection query is sent.
  fake.spooler.driverReadable = false;
  EXPECT_EQ(KRTGetHandle(&handle, "Card Printer A", &type, &result), 0);
  EXPECT_EQ(result, 62);
  EXPECT_EQ(handle, FakeSpooler::Handle());
  EXPECT_EQ(printer::LastPrinterName(), "before");
  EXPECT_TRUE(fake.spooler.queries.empty());
  EXPECT_TRUE(fake.spooler.closed.empty()) << "the library never closes the caller's handle";
}

TEST(GetHandle, DriverBufferIsTheSizeRoundedDownToFourPlusFour) {
  // needed, then the capacity of the second call
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 4}, {3, 4}, {4, 8}, {30, 32}, {32, 36}, {33, 36}};
  // The expected capacity is needed / 4 * 4 + 4: 30 gives 28 + 4 = 32, and an exact multiple such
  // as 32 still grows to 36. The result is always larger than needed.
  for (const auto& [needed, capacity] : sizes) {
    FakeBackend fake;
    fake.spooler.driverNeeded = needed;
    void* handle = nullptr;
    int type = 0;
    int result = -1;
    KRTGetHandle(&handle, "Card Printer A", &type, &result);
    // The braces make a one-element list, so this also proves that exactly one call came with a
    // buffer.
    EXPECT_EQ(fake.spooler.driverCapacities, std::vector<std::uint32_t>{capacity}) << needed;
  }
}

TEST(GetHandle, OpensWithFullAccessAndKeepsTheName) {
  FakeBackend fake;
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{0, "ABC 303"}; };
  void* handle = nullptr;
  int type = 0;
  int result = -1;
  EXPECT_EQ(KRTGetHandle(&handle, "Card Printer A", &type, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(type, 303);
  // at(0) throws if no open was recorded, so the test fails instead of reading past the end.
  EXPECT_EQ(fake.spooler.openAccess.at(0), 0xF000Cu);
  EXPECT_EQ(printer::LastPrinterName(), "Card Printer A");
}

TEST(CloseHandle, Codes) {
  FakeBackend fake;
  int result = -1;
  EXPECT_EQ(KRTCloseHandle(nullptr, &result), 0);
  EXPECT_EQ(result, 65);
  EXPECT_EQ(KRTCloseHandle(FakeSpooler::Handle(), nullptr), 0);
  // Checked before the fake sees a real close: neither a null handle nor a null result pointer may
  // reach CloseQueue.
  EXPECT_TRUE(fake.spooler.closed.empty());
  // The same handle now gets through and only the spooler refuses, which gives 66 and not the 65
  // of a null handle.
  fake.spooler.closeSucceeds = false;
  EXPECT_EQ(KRTCloseHandle(FakeSpooler::Handle(), &result), 0);
  EXPECT_EQ(result, 66);
  fake.spooler.closeSucceeds = true;
  EXPECT_EQ(KRTCloseHandle(FakeSpooler::Handle(), &result), 1);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace printer_test
