// The issuing card and the PSAM of station-sim through libCorvex.so: the reader's pieces
// and the models' checks together, inspected and spoiled through the control socket.
#include <gtest/gtest.h>

#include "Corvex.h"
#include "corvex_library.h"
#include "reader_bus.h"
#include "sim_process.h"
#include "terminal.h"

namespace {

using namespace simcpu;

using SendData = decltype(&RF_SC_SendData);

// An empty result means that the library call failed, though a successful answer of length 0 looks
// the same. The length is one byte, so at most 255 bytes are copied from the 256-byte buffer.
Bytes Send(SendData send, const Bytes& apdu) {
  unsigned char length = 0, answer[256] = {};
  if (send(static_cast<int>(apdu.size()), apdu.data(), &length, answer) != 0) return {};
  return Bytes(answer, answer + length);
}

// The four entries are, in order, send to card, send to PSAM, activate card and activate PSAM. The
// last two return nothing because ASSERT_EQ compiles only in a void function; when it fails it
// leaves just the lambda, and the caller runs on.
Link ReaderLink() {
  return Link{[](const Bytes& apdu) { return Send(CORVEX(RF_SC_SendData), apdu); },
              [](const Bytes& apdu) { return Send(CORVEX(PSAM_SendData), apdu); },
              [] {
                unsigned char length = 0, ats[256] = {};
                ASSERT_EQ(CORVEX(RF_SC_RATS)(&length, ats), 0);
              },
              [] {
                unsigned char length = 0, atr[256] = {};
                ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
                ASSERT_EQ(CORVEX(PSAM_RATS)(1, &length, atr), 0);
              }};
}

class CpuOverReader : public ::testing::Test {
 protected:
  // The simulator is a member, so it is started before SetUp opens the reader and outlives the
  // CloseUsb in TearDown. Derived fixtures pass extra command-line arguments here.
  explicit CpuOverReader(std::vector<std::string> args = {})
      : sim(std::move(args), readertest::BusDir()), t(ReaderLink()) {}
  void SetUp() override { ASSERT_EQ(CORVEX(OpenUsb)(0), 0); }
  void TearDown() override { CORVEX(CloseUsb)(); }
  // The 10 skipped characters are " requests=" itself, and stoul stops at the first non-digit. A
  // status without that field counts as 0.
  unsigned long Requests() {
    const std::string status = sim.Control("status");
    const auto at = status.find(" requests=");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 10));
  }

  simtest::SimProcess sim;
  Terminal t;
};

TEST_F(CpuOverReader, SecuredAppendStoredAndSpoiledOneRefused) {
  t.PreparePsam();
  t.SelectOnCard({"DDF1", "DF02", "EF07"});
  Bytes record(120);
  // The bytes run from FF down to 88 without a repeat, so a lost or swapped piece shows up in the
  // comparison.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xFF - i);
  // Taken after the PSAM and file selection, so that the difference covers the append alone.
  const unsigned long before = Requests();
  ASSERT_EQ(t.SecureWrite("80DE480418", H("04E2000084"), record).sw, 0x9000);
  // Challenge 1, key inits 2, cipher 3 pieces, its fetch 1 and 2 continuations, MAC 4
  // pieces and its fetch 1, the command 3 pieces: 17 frames.
  RecordProperty("frames_of_a_secured_append", static_cast<int>(Requests() - before));
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07"), "ok " + sim::ToHex(record));

  // The refused append must also leave the file as it was, hence the second look at the records.
  ASSERT_EQ(sim.Control("cpu fault mac"), "ok mac");
  EXPECT_EQ(t.SecureWrite("80DE480418", H("04E2000084"), record).sw, 0x6988);
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07"), "ok " + sim::ToHex(record));

  // The card leaves between its challenge and the command: nothing reaches it.
  const Bytes command = t.BuildSecured("80DE480418", H("04E2000084"), record);
  // The command is built before the removal because building it needs the card's challenge.
  ASSERT_EQ(sim.Control("cpu remove"), "ok away");
  EXPECT_TRUE(Send(CORVEX(RF_SC_SendData), command).empty());
  ASSERT_EQ(sim.Control("cpu present"), "ok present");
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07"), "ok " + sim::ToHex(record));

  // rfind from position 0 returns 0 only when the text starts with the given prefix.
  EXPECT_EQ(sim.Control("cpu records DDF1/EF05").rfind("ok 3903584736 ", 0), 0u);
  EXPECT_EQ(sim.Control("cpu binary DDF1/EF07"), "error no file DDF1/EF07");
  // With DF02 in the path the file exists, but it holds records, so the error differs from the one
  // above.
  EXPECT_EQ(sim.Control("cpu binary DDF1/DF02/EF07"),
            "error DDF1/DF02/EF07 is not a file of that kind");
}

class ZeltBuildPin : public CpuOverReader {
 protected:
  ZeltBuildPin() : CpuOverReader({"--psam-pin", "482906"}) {}
};

TEST_F(ZeltBuildPin, PinFromTheStartAndByControlAndACipherFault) {
  // The fifth byte of the APDU counts the PIN bytes: 03 before 482906, 02 before 9071.
  t.PreparePsam(H("0020000003482906"));
  ASSERT_EQ(sim.Control("psam pin 9071"), "ok");
  t.PreparePsam(H("00200000029071"));

  ASSERT_EQ(sim.Control("psam fault cipher 6108"), "ok");
  // The key init has to succeed first, so that the 6108 below comes from the cipher step.
  ASSERT_EQ(t.KeyInit("80DE473118", Cat(Cat(kAtsFactor, kCardNoFactor), Bytes(8, 1))), 0x9000);
  EXPECT_EQ(t.ToPsam(Cat(H("80FA000010"), Bytes(16, 0))).sw, 0x6108);
  EXPECT_EQ(sim.Control("psam fault cipher 9000"), "error a status word 61xx expected");
}

TEST_F(CpuOverReader, AnotherAtsFromTheNextActivation) {
  // EXPECT_EQ is used because this lambda returns a value, which ASSERT_EQ does not allow.
  const auto activate = [] {
    unsigned char length = 0, ats[256] = {};
    EXPECT_EQ(CORVEX(RF_SC_RATS)(&length, ats), 0);
    return sim::ToHex(ats, length);
  };
  const std::string own = activate();
  // 38 hex digits are 19 bytes.
  EXPECT_EQ(own.size(), 38u);
  // The first byte, 0c, counts all 12 bytes including itself. The new answer shows at the next
  // RATS.
  ASSERT_EQ(sim.Control("cpu ats 0c7880700253494d43008120"), "ok 0c7880700253494d43008120");
  EXPECT_EQ(activate(), "0c7880700253494d43008120");
  ASSERT_EQ(sim.Control("cpu ats default"), "ok " + own);
  EXPECT_EQ(activate(), own);
}

}  // namespace
