// The printer library as an application uses it, against the simulated printers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KRTPrinter.h"
#include "platform/library.h"
#include "sim_process.h"

namespace {

namespace fs = std::filesystem;

// The library reads CARDSTATION_VBUS once, so one bus folder serves the whole program.
const std::string& BusDir() {
  // The initialiser runs once, on the first call. SetUp makes that call before it starts the
  // simulator or loads the library, so both work in the same folder.
  static const std::string dir = [] {
    std::string folder = simtest::MakePrivateFolder("cs-printers");
    simtest::SetBusVariable(folder);
    return folder;
  }();
  return dir;
}

// The pointers lead into the loaded library and are valid only as long as the `library` member
// holds it.
struct Printer {
  std::unique_ptr<platform::LoadedLibrary> library;
  decltype(&::KRTGetHandle) GetHandle;
  decltype(&::KRTCloseHandle) CloseHandle;
  decltype(&::KRTPRNMovePrintReady) MovePrintReady;
  decltype(&::KRTPRNPrintCardPanel) PrintCardPanel;
  decltype(&::KRTPRNEjectCard) EjectCard;
};

// The pointer type is deduced from the slot being filled. The function returns void because
// ASSERT_NE needs that, and a missing export ends this function but not the SetUp that called it.
template <typename F>
void Find(platform::LoadedLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.Find(name));
  ASSERT_NE(function, nullptr) << name;
}

class PrinterSim : public ::testing::Test {
 protected:
  void SetUp() override {
    BusDir();
    sim_ = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--no-reader"}, BusDir());
    const fs::path port = fs::path(BusDir()) / "printers" / "Card Printer A" / "port";
    // Waits until the port is actually served, so that the first GetHandle does not race the
    // simulator's start.
    ASSERT_TRUE(simtest::WaitFor([&] { return simtest::EntryServed(port.string()); }, std::chrono::seconds(3)))
        << "station-sim serves no printer queue";
    std::string error;
    api_.library = platform::LoadLibraryByName(KRTPRINTER_PATH, error);
    ASSERT_TRUE(api_.library) << error;
    Find(*api_.library, "KRTGetHandle", api_.GetHandle);
    Find(*api_.library, "KRTCloseHandle", api_.CloseHandle);
    Find(*api_.library, "KRTPRNMovePrintReady", api_.MovePrintReady);
    Find(*api_.library, "KRTPRNPrintCardPanel", api_.PrintCardPanel);
    Find(*api_.library, "KRTPRNEjectCard", api_.EjectCard);
  }
  // The simulator is stopped before the registry folder goes, so each test begins with a new
  // simulator and without the previous test's registry. The library itself is unloaded later, when
  // api_ is destroyed.
  void TearDown() override {
    if (sim_) sim_->Stop();
    std::error_code ignored;
    fs::remove_all(fs::path(BusDir()) / "registry", ignored);
  }

  std::unique_ptr<simtest::SimProcess> sim_;
  Printer api_{};
};

TEST_F(PrinterSim, DetectsEveryDefaultQueue) {
  const struct {
    const char* queue;
    int type;
  } queues[] = {{"Card Printer A", 303}, {"Card Printer B", 414}, {"Card Printer C", 521}};
  for (const auto& q : queues) {
    // Fresh values on each round keep a handle or type left by the previous queue from passing for
    // this one's.
    void* handle = nullptr;
    int type = 0;
    int result = -1;
    EXPECT_EQ(api_.GetHandle(&handle, q.queue, &type, &result), 1) << q.queue;
    EXPECT_EQ(result, 0) << q.queue;
    EXPECT_EQ(type, q.type) << q.queue;
    EXPECT_EQ(api_.CloseHandle(handle, &result), 1);
  }
  void* handle = nullptr;
  int type = 0;
  int result = -1;
  // For an unknown queue the return value only says that the call failed; the reason, 61, comes
  // through `result`.
  EXPECT_EQ(api_.GetHandle(&handle, "No Such Queue", &type, &result), 0);
  EXPECT_EQ(result, 61);
}

TEST_F(PrinterSim, PrintsACardThenReportsAnEmptyFeeder) {
  void* handle = nullptr;
  int type = 0;
  int result = -1;
  // An assertion rather than an expectation, because every later step uses this handle and type.
  ASSERT_EQ(api_.GetHandle(&handle, "Card Printer A", &type, &result), 1) << result;
  EXPECT_EQ(api_.MovePrintReady(handle, type, &result), 1) << result;
  EXPECT_EQ(api_.PrintCardPanel(handle, type, 1, &result), 1) << result;
  EXPECT_EQ(api_.EjectCard(handle, type, &result), 1) << result;

  EXPECT_EQ(sim_->Control("printer Card Printer A feeder 0").rfind("ok", 0), 0u);
  // The first card has been ejected, so this move needs a new one from the empty feeder and
  // reports 4. The handle stays open and must work again after the refill.
  EXPECT_EQ(api_.MovePrintReady(handle, type, &result), 0);
  EXPECT_EQ(result, 4);
  EXPECT_EQ(sim_->Control("printer Card Printer A feeder 5").rfind("ok", 0), 0u);
  EXPECT_EQ(api_.MovePrintReady(handle, type, &result), 1)
      << "the answer came from the printer again, not from the spooler's store: " << result;
  EXPECT_EQ(api_.EjectCard(handle, type, &result), 1) << result;
  EXPECT_EQ(api_.CloseHandle(handle, &result), 1);
}

#ifdef CARDSTATION_PATH
// The tool is a separate process that inherits this one's environment, which is how it finds the
// same simulated printers. Its error output is merged in so that a failure message shows it.
TEST_F(PrinterSim, ToolListsTheQueuesWithTheirTypes) {
  const std::string command = std::string(CARDSTATION_PATH) + " printer list 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  // fread returns 0 at the end of the output, which ends the loop. Reading everything before
  // pclose keeps the tool from writing into a closed pipe.
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
    output.append(chunk, got);
  // pclose gives the wait status, which is 0 only when the tool exited normally with code 0.
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find("Card Printer A"), std::string::npos) << output;
  EXPECT_NE(output.find("PrinterTypeA3"), std::string::npos) << output;
  EXPECT_NE(output.find("PrinterTypeB4"), std::string::npos) << output;
  EXPECT_NE(output.find("PrinterTypeC1"), std::string::npos) << output;
}
#endif

}  // namespace
