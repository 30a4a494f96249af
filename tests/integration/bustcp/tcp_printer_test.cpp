// libKRTPrinter.so against station-sim's printers served in the TCP form alone: the
// spooler's data queries go to port.tcp, the pass-through write to gdi.tcp, the status
// to the USB printer device's .tcp entry; the registry and device modes stay files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "KRTPrinter.h"
#include "platform/devicecontext.h"
#include "platform/library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kQueue = "Card Printer A";

// Takes the socket files of the printers' and the USB printer devices' folders away once
// the TCP forms are there.
bool PrintersOverTcpOnly() {
  // Waiting comes before removing: the TCP entries must exist first, or the client would be left
  // with no form to connect to. All three kinds used by the test are awaited, for five seconds at
  // most.
  const fs::path bus = readertest::BusDir();
  const fs::path queue = bus / "printers" / kQueue;
  if (!simtest::WaitFor([&] { return fs::exists(queue / "port.tcp") && fs::exists(queue / "gdi.tcp") &&
                                     fs::exists(bus / "usbprint/usb001.tcp"); },
                        std::chrono::seconds(5)))
    return false;
  // With an error code passed, a folder that can't be opened or an entry that can't be removed
  // doesn't throw here.
  std::error_code ec;
  // Recursive because each queue has its own subfolder; the USB device entries below sit directly
  // in theirs.
  for (const auto& entry : fs::recursive_directory_iterator(bus / "printers", ec))
    if (entry.is_socket()) fs::remove(entry.path(), ec);
  for (const auto& entry : fs::directory_iterator(bus / "usbprint", ec))
    if (entry.is_socket()) fs::remove(entry.path(), ec);
  // A leftover port socket makes this false, so the test can't pass over the socket form of the
  // data queries unnoticed.
  return !fs::exists(queue / "port");
}

// F comes from the header's declaration, so each call is checked against it at compile time. A
// missing export throws, since ASSERT macros can't be used in a function that returns a value.
template <typename F>
F Export(platform::LoadedLibrary& library, const char* name) {
  auto* f = reinterpret_cast<F>(library.Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

TEST(KrtPrinterOverTcp, MagneticStripePassThroughAndStatus) {
  // Declared first, so it is destroyed last: the simulator outlives the library and the device
  // context.
  simtest::SimProcess sim({"--tcp", "--no-reader"}, readertest::BusDir());
  ASSERT_TRUE(PrintersOverTcpOnly());
  std::string error;
  auto library = platform::LoadLibraryByName(KRTPRINTER_PATH, error);
  ASSERT_TRUE(library) << error;
  auto getHandle = Export<decltype(&::KRTGetHandle)>(*library, "KRTGetHandle");
  auto closeHandle = Export<decltype(&::KRTCloseHandle)>(*library, "KRTCloseHandle");
  auto writeMag = Export<decltype(&::KRTPRNWriteMag)>(*library, "KRTPRNWriteMag");
  auto readMagByTrk = Export<decltype(&::KRTPRNReadMagByTrk)>(*library, "KRTPRNReadMagByTrk");
  auto passThru = Export<decltype(&::KRTPRNWriteMagPassThru)>(*library, "KRTPRNWriteMagPassThru");
  auto status = Export<decltype(&::KRTPRNGetPrinterStatus)>(*library, "KRTPRNGetPrinterStatus");

  void* handle = nullptr;
  int type = 0, result = -1;
  ASSERT_EQ(getHandle(&handle, kQueue, &type, &result), 1) << result;
  // Selector 2 goes with the second text pointer, as 4 goes with the third in the pass-through
  // call below.
  ASSERT_EQ(writeMag(handle, type, 2, nullptr, "6011000990139424=2512", nullptr, &result), 1) << result;
  char track[1024] = {};
  unsigned length = 0;
  ASSERT_EQ(readMagByTrk(handle, type, 2, track, &length, &result), 1) << result;
  // The length counts the closing NUL: 16 digits, the separator and 4 digits make 21, so 22 is
  // expected.
  EXPECT_EQ(std::string(track, length), std::string("6011000990139424=2512") + '\0');

  const auto dc = platform::PrinterDeviceContext::ForQueue(kQueue);
  ASSERT_TRUE(dc);
  EXPECT_EQ(passThru(dc->handle(), 0, 4, nullptr, nullptr, "55667788", &result), 1) << result;
  // The pass-through call returns no track data, so the simulator is asked what was encoded.
  EXPECT_NE(sim.Control("printer Card Printer A tracks").find("55667788"), std::string::npos);

  ASSERT_EQ(sim.Control("printer Card Printer A ribbon out").rfind("ok", 0), 0u);
  int state = -1;
  // The status call takes no queue handle; starting at -1 shows that the 8 was really written.
  EXPECT_EQ(status(&state), 1);
  EXPECT_EQ(state, 8);
  closeHandle(handle, &result);
}

}  // namespace
