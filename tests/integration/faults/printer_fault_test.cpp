// KRTPrinter against the simulated printers with port failures, error answers and supply
// conditions: each gives its code, on the command path and on the status channel, and
// the printer works again once the condition is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "KRTPrinter.h"
#include "fault_tally.h"
#include "platform/library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace faulttest {
namespace {

constexpr char kGroup[] = "printer";
const std::string kQueue = "Card Printer A";

// Never unloaded, like the reader libraries of this program.
platform::LoadedLibrary& Library() {
  // The loaded library is released from its unique_ptr and kept by reference, so no destructor
  // unloads it at exit. BusDir() runs first so that the bus folder is settled before the library
  // is loaded. A throw leaves the static unset, and the next call tries again.
  static platform::LoadedLibrary& library = *[] {
    readertest::BusDir();
    std::string error;
    auto loaded = platform::LoadLibraryByName(KRTPRINTER_PATH, error);
    if (!loaded) throw std::runtime_error(error);
    return loaded.release();
  }();
  return library;
}

// Looks the export up afresh on each use and throws when it is missing, so a test fails with the
// name instead of calling through null.
template <typename F>
F Export(const char* name) {
  auto* f = reinterpret_cast<F>(Library().Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}
// The one name serves as both the header's declaration, which gives the pointer type, and the
// string to look up, so the two cannot drift apart.
#define KRT(name) Export<decltype(&::name)>(#name)

enum class Command { Move, Print, Eject };

class PrinterFaults : public ::testing::Test {
 protected:
  // The simulator is a member and has started before this runs, but its port may appear later.
  // Asking for the handle before the port exists could fail, hence the wait of up to 3 s.
  void SetUp() override {
    const auto port = std::filesystem::path(readertest::BusDir()) / "printers" / kQueue / "port";
    ASSERT_TRUE(simtest::WaitFor([&] { return std::filesystem::exists(port); },
                                 std::chrono::seconds(3)));
    int result = -1;
    ASSERT_EQ(KRT(KRTGetHandle)(&handle_, kQueue.c_str(), &type_, &result), 1) << result;
  }
  // The handle is null when SetUp stopped early. The bus folder outlives the fixture, so the
  // registry folder is removed to keep it from the next test.
  void TearDown() override {
    int result = -1;
    if (handle_) KRT(KRTCloseHandle)(handle_, &result);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(readertest::BusDir()) / "registry", ignored);
  }
  // Adds the queue to the line: "feeder 0" is sent as "printer Card Printer A feeder 0".
  void Control(const std::string& line) {
    const std::string answer = sim_.Control("printer " + kQueue + " " + line);
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << ": " << answer;
  }
  // Returns the code from the out parameter and ignores the export's own return value. Starting at
  // -1 makes a call that never writes its code stand out from success.
  int Run(Command command) {
    int result = -1;
    switch (command) {
      case Command::Move: KRT(KRTPRNMovePrintReady)(handle_, type_, &result); break;
      case Command::Print: KRT(KRTPRNPrintCardPanel)(handle_, type_, 1, &result); break;
      case Command::Eject: KRT(KRTPRNEjectCard)(handle_, type_, &result); break;
    }
    CountResult(kGroup, result);
    return result;
  }
  // What the status channel reports; -1 when it did not answer.
  static int ChannelStatus() {
    int status = -1;
    // A plain 0 would read as a ready printer, so a call that does not return 1 is turned into -1.
    return KRT(KRTPRNGetPrinterStatus)(&status) == 1 ? status : -1;
  }

  simtest::SimProcess sim_{{"--no-reader"}, readertest::BusDir()};
  void* handle_ = nullptr;
  int type_ = 0;
};

TEST_F(PrinterFaults, EachConditionGivesItsCodeAndClearsAgain) {
  struct Step {
    Command command;
    int code;
  };
  const struct {
    const char* fault;
    // The steps must use up a one-shot fault, since nothing else ends it: "port fail-next" gives
    // 63 once and then 0. "port fail" persists over both steps and needs "port ok".
    std::vector<Step> steps;  // with the fault in force
    int channel;              // what the status channel says meanwhile
    const char* cleared;      // the control line that ends it, or null
  } cases[] = {
      {"port fail-next", {{Command::Move, 63}, {Command::Move, 0}}, 0, nullptr},
      {"port fail", {{Command::Move, 63}, {Command::Eject, 63}}, 0, "port ok"},
      {"port fail-next 1460", {{Command::Move, 63}}, 0, nullptr},
      {"next-answer TEMPERATURE", {{Command::Move, 2}, {Command::Move, 0}}, 0, nullptr},
      {"next-answer ERROR: MAG_ENCODER_NOT_RESPONDING", {{Command::Move, 44}}, 0, nullptr},
      {"feeder 0", {{Command::Move, 4}}, 4, "feeder 5"},
      {"ribbon out", {{Command::Move, 0}, {Command::Print, 8}}, 8, "ribbon in"},
      {"head open", {{Command::Move, 7}}, 7, "head close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Control(c.fault);
    CountFault(kGroup, c.fault);
    for (const Step& step : c.steps) EXPECT_EQ(Run(step.command), step.code);
    EXPECT_EQ(ChannelStatus(), c.channel);
    if (c.cleared) Control(c.cleared);
    EXPECT_EQ(ChannelStatus(), 0);
    // A whole card cycle follows each case. Ejecting at the end keeps this card from being in the
    // printer when the next row begins.
    EXPECT_EQ(Run(Command::Move), 0) << "working again";
    EXPECT_EQ(Run(Command::Print), 0);
    EXPECT_EQ(Run(Command::Eject), 0);
  }
}

TEST_F(PrinterFaults, ASilentStatusDeviceEndsTheWaitWithinItsBound) {
  Control("status silent");
  CountFault(kGroup, "status silent");
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  // Called directly because ChannelStatus() would fold the result into -1. Here both the return
  // value 0 and the written status 0 matter, and the -1 set beforehand shows that the call did
  // write it.
  EXPECT_EQ(KRT(KRTPRNGetPrinterStatus)(&status), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0);
  CountResult(kGroup, status);
  EXPECT_LT(took, std::chrono::seconds(4)) << "the read is bounded at 2 s";
  Control("status on");
  EXPECT_EQ(ChannelStatus(), 0);
}

}  // namespace
}  // namespace faulttest
