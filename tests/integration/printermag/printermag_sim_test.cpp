// The magnetic stripe, status and query exports as an application uses them, against
// the simulated printers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KRTPrinter.h"
#include "platform/devicecontext.h"
#include "platform/library.h"
#include "sim_process.h"

namespace {

namespace fs = std::filesystem;

// The library reads CARDSTATION_VBUS once, so one bus folder serves the whole program.
const std::string& BusDir() {
  // Set once and before any library is loaded, since SetUp calls BusDir() first. A later change of
  // folder would not reach a library that has already read the variable.
  static const std::string dir = [] {
    std::string folder = simtest::MakePrivateFolder("cs-printermag");
    simtest::SetBusVariable(folder);
    return folder;
  }();
  // Removed when the program ends (constructed after `dir`, so destroyed before it).
  static const struct Cleanup {
    // A reference is enough here because `dir` outlives this object.
    const std::string& path;
    ~Cleanup() {
      // With an error code the removal does not throw on a file system error; an exception leaving
      // a destructor would end the program.
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{dir};
  return dir;
}

// Keeps the library loaded for as long as its function pointers are in use. As a fixture member
// declared after sim_, it is destroyed before sim_.
struct Api {
  std::unique_ptr<platform::LoadedLibrary> library;
  decltype(&::KRTGetHandle) GetHandle;
  decltype(&::KRTCloseHandle) CloseHandle;
  decltype(&::KRTPRNEjectCard) EjectCard;
  decltype(&::KRTPRNWriteMag) WriteMag;
  decltype(&::KRTPRNReadMag) ReadMag;
  decltype(&::KRTPRNReadMagByTrk) ReadMagByTrk;
  decltype(&::KRTPRNWriteMagPassThru) WriteMagPassThru;
  decltype(&::KRTPRNGetPrinterStatus) GetPrinterStatus;
  decltype(&::KRTPRNGetPrintCount) GetPrintCount;
  decltype(&::KRTPRNGetChecksum) GetChecksum;
  decltype(&::KRTPRNGetOpParam) GetOpParam;
};

// Fills the slot and takes the pointer type from it. A missing export stops only this function, so
// SetUp goes on to the remaining lookups and each missing name is reported.
template <typename F>
void Find(platform::LoadedLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.Find(name));
  ASSERT_NE(function, nullptr) << name;
}

constexpr const char* kQueueA = "Card Printer A";

class PrinterMagSim : public ::testing::Test {
 protected:
  void SetUp() override {
    BusDir();
    sim_ = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--no-reader"}, BusDir());
    const fs::path status = fs::path(BusDir()) / "usbprint" / "usb001";
    const fs::path port = fs::path(BusDir()) / "printers" / kQueueA / "port";
    // Both entries are awaited because commands go through the queue's port while the status call
    // reads the separate USB device. Waiting for one alone could let a status test start too
    // early.
    ASSERT_TRUE(simtest::WaitFor([&] {
      return simtest::EntryServed(port.string()) && simtest::EntryServed(status.string());
    },
                                 std::chrono::seconds(3)))
        << "station-sim serves no printer queue or status device";
    std::string error;
    api_.library = platform::LoadLibraryByName(KRTPRINTER_PATH, error);
    ASSERT_TRUE(api_.library) << error;
    platform::LoadedLibrary& l = *api_.library;
    Find(l, "KRTGetHandle", api_.GetHandle);
    Find(l, "KRTCloseHandle", api_.CloseHandle);
    Find(l, "KRTPRNEjectCard", api_.EjectCard);
    Find(l, "KRTPRNWriteMag", api_.WriteMag);
    Find(l, "KRTPRNReadMag", api_.ReadMag);
    Find(l, "KRTPRNReadMagByTrk", api_.ReadMagByTrk);
    Find(l, "KRTPRNWriteMagPassThru", api_.WriteMagPassThru);
    Find(l, "KRTPRNGetPrinterStatus", api_.GetPrinterStatus);
    Find(l, "KRTPRNGetPrintCount", api_.GetPrintCount);
    Find(l, "KRTPRNGetChecksum", api_.GetChecksum);
    Find(l, "KRTPRNGetOpParam", api_.GetOpParam);
  }
  // The handle is closed first, while the library is loaded and the simulator can still answer.
  // Then the simulator stops, and only after that is the registry folder removed.
  void TearDown() override {
    // Null when a test never opened a queue, as with the pass-through test, or when it closed its
    // handle itself.
    if (handle_ != nullptr) {
      int ignored = 0;
      api_.CloseHandle(handle_, &ignored);
    }
    if (sim_) sim_->Stop();
    std::error_code ignored;
    fs::remove_all(fs::path(BusDir()) / "registry", ignored);
  }

  // Stores the handle in the fixture so that TearDown closes it. A second Open overwrites it, so a
  // test that changes queues must close the first handle and clear the member beforehand.
  void Open(const char* queue) {
    int result = -1;
    ASSERT_EQ(api_.GetHandle(&handle_, queue, &type_, &result), 1) << queue << " " << result;
  }

  std::unique_ptr<simtest::SimProcess> sim_;
  Api api_{};
  void* handle_ = nullptr;
  int type_ = 0;
};

TEST_F(PrinterMagSim, WritesThreeTracksAndReadsThemBack) {
  Open(kQueueA);
  int result = -1;
  const std::string t1 = "DOE/JOHN ^ 0042", t2 = "6011000990139424=2512", t3 = "0123456789=99";
  // The track argument is a bit mask: 1, 2 and 4 stand for tracks 1, 2 and 3, so 7 writes all
  // three.
  ASSERT_EQ(api_.WriteMag(handle_, type_, 7, t1.c_str(), t2.c_str(), t3.c_str(), &result), 1) << result;

  char b1[1024] = {}, b2[1024] = {}, b3[1024] = {};
  unsigned l1 = 0, l2 = 0, l3 = 0;
  ASSERT_EQ(api_.ReadMag(handle_, type_, 7, b1, &l1, b2, &l2, b3, &l3, &result), 1) << result;
  // Each answer is the track's text with its terminating zero, as the spooler returned it.
  EXPECT_EQ(std::string(b1, l1), t1 + '\0');
  // The length counts the terminating zero: t2 has 21 characters, so l2 must be 22. Building the
  // string from pointer and length keeps that zero in the comparison.
  EXPECT_EQ(std::string(b2, l2), t2 + '\0');
  EXPECT_EQ(std::string(b3, l3), t3 + '\0');
  // Asks the simulator directly, so the check does not rest on the library's write and read
  // agreeing with each other.
  EXPECT_NE(sim_->Control("printer Card Printer A tracks").find(t2), std::string::npos);
}

TEST_F(PrinterMagSim, BlankTrackGives51AndLeavesItsBufferAlone) {
  Open(kQueueA);
  int result = -1;
  // Mask 3 is tracks 1 and 2, which leaves track 3 blank for the read below.
  ASSERT_EQ(api_.WriteMag(handle_, type_, 3, "ABC", "123", nullptr, &result), 1) << result;
  // Marker values: an answer of 51 must change neither the text nor the length of 99.
  char buffer[1024] = "untouched";
  unsigned length = 99;
  // Here 3 is the track's number and not a mask, since this call reads a single track into a
  // single buffer.
  EXPECT_EQ(api_.ReadMagByTrk(handle_, type_, 3, buffer, &length, &result), 0);
  EXPECT_EQ(result, 51);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(length, 99u);
}

TEST_F(PrinterMagSim, RemovedEncoderGives45) {
  // The encoder need not be put back, because the next test's SetUp starts a new simulator.
  ASSERT_EQ(sim_->Control("printer Card Printer A encoder remove").rfind("ok", 0), 0u);
  Open(kQueueA);
  int result = -1;
  EXPECT_EQ(api_.WriteMag(handle_, type_, 2, nullptr, "123", nullptr, &result), 0);
  EXPECT_EQ(result, 45);
}

// This export takes a device context in place of a printer handle, so the test never calls Open.
TEST_F(PrinterMagSim, PassThroughEncodesThroughTheQueuesDeviceContext) {
  const auto dc = platform::PrinterDeviceContext::ForQueue(kQueueA);
  ASSERT_TRUE(dc);
  int result = -1;
  EXPECT_EQ(api_.WriteMagPassThru(dc->handle(), 0, 4, nullptr, nullptr, "55667788", &result), 1)
      << result;
  EXPECT_NE(sim_->Control("printer Card Printer A tracks").find("55667788"), std::string::npos);
  // The simulated drawing failure carries 31, but the library reports its own code 63 to the
  // caller.
  ASSERT_EQ(sim_->Control("printer Card Printer A gdi fail 31").rfind("ok", 0), 0u);
  EXPECT_EQ(api_.WriteMagPassThru(dc->handle(), 0, 4, nullptr, nullptr, "1", &result), 0);
  EXPECT_EQ(result, 63);
}

// The status call takes no handle, so the queue it reports on follows from the last one opened.
// That is why the test must switch from the first queue to the second by closing and opening.
TEST_F(PrinterMagSim, StatusIsReadFromTheOpenedQueuesOwnDevice) {
  ASSERT_EQ(sim_->Control("printer Card Printer A ribbon out").rfind("ok", 0), 0u);
  int status = -1;
  Open(kQueueA);
  EXPECT_EQ(api_.GetPrinterStatus(&status), 1);
  EXPECT_EQ(status, 8);

  // The second printer's device answers for its own queue: no ribbon trouble there.
  int result = 0;
  api_.CloseHandle(handle_, &result);
  // Cleared at once, so that TearDown cannot close the first handle again if opening the second
  // queue fails.
  handle_ = nullptr;
  Open("Card Printer B");
  // Reset, so that the 0 expected next has to come from the second printer and cannot be left
  // over.
  status = -1;
  EXPECT_EQ(api_.GetPrinterStatus(&status), 1);
  EXPECT_EQ(status, 0);
}

TEST_F(PrinterMagSim, CounterChecksumAndOperatingParameter) {
  Open(kQueueA);
  int result = -1;
  int count = -1, checksum = -1;
  EXPECT_EQ(api_.GetPrintCount(handle_, type_, &count, &result), 1) << result;
  EXPECT_EQ(count, 0) << "each test starts a fresh simulator, which has printed no card";
  EXPECT_EQ(api_.GetChecksum(handle_, type_, &checksum, &result), 1) << result;
  // Only the sign is checked; the checksum's exact value is not part of what this test fixes.
  EXPECT_GT(checksum, 0);
  char buffer[1024] = {};
  int length = 0;
  EXPECT_EQ(api_.GetOpParam(handle_, type_, 23, buffer, &length, &result), 1) << result;
  // The answer names the parameter asked for, so asking for 23 must give text that begins with
  // "P23=".
  EXPECT_EQ(std::string(buffer).rfind("P23=", 0), 0u) << buffer;
}

#ifdef CARDSTATION_PATH
// Runs the tool and returns its output and errors together; `status` receives the wait status from
// pclose. If the pipe cannot be opened, the output is empty and `status` keeps the value the
// caller gave it.
std::string RunTool(const std::string& arguments, int& status) {
  // The line passes through the shell, so an argument with a space needs its own quotes, as "TOOL
  // TEST" has below.
  const std::string command = std::string(CARDSTATION_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[256];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  status = ::pclose(pipe);
  return output;
}

TEST_F(PrinterMagSim, ToolWritesAndReadsTheStripe) {
  int status = -1;
  // Track 2 is left out on purpose. The read that follows must show it as blank with 51 and still
  // exit with 0, because the other two tracks were read.
  std::string output = RunTool("printer mag write --t1 \"TOOL TEST\" --t3 987=6", status);
  EXPECT_EQ(status, 0) << output;
  output = RunTool("printer mag read", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("track 1  TOOL TEST"), std::string::npos) << output;
  EXPECT_NE(output.find("track 2  -- 51"), std::string::npos) << output;
  EXPECT_NE(output.find("track 3  987=6"), std::string::npos) << output;
  // Track 2 does not accept this text, so the tool must fail. It is tried after the read so that
  // it cannot disturb the tracks checked above.
  output = RunTool("printer mag write --t2 12:34", status);
  EXPECT_NE(status, 0) << output;
  output = RunTool("printer info", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("library        2.6.2"), std::string::npos) << output;
  EXPECT_NE(output.find("status         ready"), std::string::npos) << output;
  // The card gone: the encoder's own complaint, named.
  output = RunTool("printer eject", status);
  EXPECT_EQ(status, 0) << output;
  // With the card ejected the answer is 6, not the 51 of a blank track, and the tool exits with a
  // failure.
  output = RunTool("printer mag read --tracks 2", status);
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(output.find("track 2  -- 6 (no card in the encoder)"), std::string::npos) << output;
}
#endif

}  // namespace
