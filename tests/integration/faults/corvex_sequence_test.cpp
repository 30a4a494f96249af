// A fixed-seed run of Corvex commands, each preceded at random by one answer fault that
// costs no wait, aimed at one of the command's exchanges (for a chained APDU: one piece).
// Every result must be the code that fault maps to; outputs follow the documented rules;
// afterwards clean commands work and the card holds what was last written.
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "apdu_pieces.h"
#include "corvex_fixture.h"
#include "fault_tally.h"

namespace faulttest {
namespace {

using simtest::Bytes;
using simtest::ToHex;

constexpr char kGroup[] = "corvex-sequence";
constexpr unsigned kSeed = 20240611;
constexpr unsigned kSteps = 200;
constexpr int kBlock = 4;
constexpr std::uint8_t kUnwritten = 0xEE;
constexpr std::uint8_t kUnwrittenLength = 0xFF;  // no answer here is 255 bytes long
const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct FaultKind {
  const char* text;
  int code;
};
const FaultKind kFaults[] = {
    {"header", 95},      {"lengthcheck", 24},  {"checksum", 23}, {"echo", 22},
    {"status 0x85", 0x85}, {"status 0x6A", 0x6A}, {"inserted", 0},  {"removed", 0},
    {"oversize", 24},
};

// One command of the run: how many exchanges it takes, and the call with its checks given
// the exchange the fault hits (-1: none) and that fault's code.
struct Step {
  const char* name;
  std::size_t exchanges;
  std::function<int(int hit, int code)> run;
};

class CorvexSequence : public CorvexFaults {
 protected:
  void SetUp() override {
    CorvexFaults::SetUp();
    unsigned char length = 0, answer[256] = {};
    ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
    ASSERT_EQ(CORVEX(PSAM_RATS)(1, &length, answer), 0);
    const std::string raw = sim.Control("m1 block " + std::to_string(kBlock));
    ASSERT_EQ(raw.rfind("ok ", 0), 0u) << raw;
    block_ = simtest::Hex(raw.substr(3));
    ASSERT_EQ(block_.size(), 16u);
  }

  Bytes RandomBytes(std::size_t count) {
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
    return bytes;
  }
  std::size_t Uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }

  Step Beep() {
    return {"beep", 1, [](int, int) { return CORVEX(Beeps)(30); }};
  }

  Step Status() {
    return {"status", 1, [](int, int code) {
              unsigned char record[30];
              std::memset(record, kUnwritten, sizeof record);
              const int result = CORVEX(ReadStatus)(record);
              if (result == 0) {
                EXPECT_STREQ(reinterpret_cast<const char*>(record + 8), "RDR 3.12");
              } else {
                EXPECT_EQ(record[0], kUnwritten) << "written on failure " << code;
              }
              return result;
            }};
  }

  // Search, authenticate, then read or write the block (three exchanges).
  int M1Prepare() {
    unsigned int serial = 0;
    int result = CORVEX(M1_SearchCard)(0, &serial);
    if (result == 0) result = CORVEX(M1_DirectAuthKey)(0, 1, kTransport);
    return result;
  }

  Step M1Write() {
    Bytes data = RandomBytes(16);
    return {"m1-write", 3, [this, data](int hit, int code) {
              int result = M1Prepare();
              const bool sent = result == 0;
              if (sent) result = CORVEX(M1_WriteCard)(kBlock, data.data());
              EXPECT_EQ(sent, code == 0 || hit == 2);
              // Faults spoil answers only: a write that went out is on the card.
              if (sent) block_ = data;
              EXPECT_EQ(sim.Control("m1 block " + std::to_string(kBlock)), "ok " + ToHex(block_));
              return result;
            }};
  }

  Step M1Read() {
    return {"m1-read", 3, [this](int, int) {
              unsigned char back[16];
              std::memset(back, kUnwritten, sizeof back);
              int result = M1Prepare();
              if (result == 0) result = CORVEX(M1_ReadCard)(kBlock, back);
              if (result == 0) {
                EXPECT_EQ(Bytes(back, back + 16), block_);
              } else {
                EXPECT_EQ(Bytes(back, back + 16), Bytes(16, kUnwritten));
              }
              return result;
            }};
  }

  // A long PSAM APDU answered by a long queued response. A response stays queued on the
  // card until an APDU's last piece reaches it, so the model keeps the same queue.
  Step PsamLong() {
    const Bytes apdu = [&] {
      Bytes bytes = RandomBytes(Uniform(100, 200));
      bytes[0] = 0x80;
      bytes[1] = 0xFA;
      return bytes;
    }();
    if (queued_.empty()) {
      Bytes response = RandomBytes(Uniform(100, 251));
      response.push_back(0x90);
      response.push_back(0x00);
      EXPECT_EQ(sim.Control("apdu psam 1 queue " + ToHex(response)), "ok");
      queued_.push_back(response);
    }
    const std::size_t pieces = CommandPieces(apdu.size());
    const std::size_t exchanges = pieces + AnswerPieces(queued_.front().size()) - 1;
    return {"psam-apdu", exchanges, [this, apdu, pieces](int hit, int code) {
              unsigned char length = kUnwrittenLength, answer[256];
              std::memset(answer, kUnwritten, sizeof answer);
              const int result = CORVEX(PSAM_SendData)(static_cast<int>(apdu.size()), apdu.data(),
                                                       &length, answer);
              const bool reachedCard = code == 0 || hit >= static_cast<int>(pieces) - 1;
              if (!reachedCard) {
                EXPECT_EQ(length, kUnwrittenLength);
                return result;
              }
              const Bytes response = queued_.front();
              queued_.pop_front();
              EXPECT_EQ(sim.Control("apdu psam 1 last"), "ok " + ToHex(apdu));
              CheckAnswer(code, hit - static_cast<int>(pieces) + 1, false, response, length, answer);
              return result;
            }};
  }

  // Activate, select EF 0018 and read its 240 bytes (one whole command, six answer pieces).
  Step Contactless() {
    return {"rf-apdu", 2 + AnswerPieces(242), [this](int hit, int code) {
              unsigned char length = kUnwrittenLength, answer[256];
              std::memset(answer, kUnwritten, sizeof answer);
              int result = CORVEX(RF_SC_RATS)(&length, answer);
              if (result != 0) {
                EXPECT_EQ(length, kUnwrittenLength);
                return result;
              }
              EXPECT_EQ(answer[0], length) << "the ATS begins with its own length";
              const unsigned char select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x18};
              length = kUnwrittenLength;
              result = CORVEX(RF_SC_SendData)(sizeof select, select, &length, answer);
              if (result != 0) {
                EXPECT_EQ(length, 0) << "a whole APDU that fails";
                return result;
              }
              EXPECT_EQ(ToHex(Bytes(answer, answer + length)), "9000");
              Bytes file;
              for (int i = 0; i < 240; ++i) file.push_back(static_cast<std::uint8_t>(i));
              file.push_back(0x90);
              file.push_back(0x00);
              const unsigned char read[] = {0x00, 0xB0, 0x00, 0x00, 0xF0};
              length = kUnwrittenLength;
              std::memset(answer, kUnwritten, sizeof answer);
              result = CORVEX(RF_SC_SendData)(sizeof read, read, &length, answer);
              CheckAnswer(code, hit - 2, true, file, length, answer);
              return result;
            }};
  }

  // The answer of an APDU whose pieces all reached the card. `continuation` is the failing
  // continuation (1 = the first) when the fault hit one; 0 for the answer to the final
  // command piece.
  static void CheckAnswer(int code, int continuation, bool whole, const Bytes& response,
                          unsigned char length, const unsigned char* answer) {
    if (code == 0) {
      ASSERT_EQ(length, response.size());
      EXPECT_EQ(Bytes(answer, answer + length), response);
    } else if (continuation <= 0) {
      EXPECT_EQ(length, whole ? 0 : kUnwrittenLength) << "the final command piece failed";
    } else {
      // The pieces gathered before the failing continuation stay, and nothing more.
      const std::size_t gathered = kPieceBytes * static_cast<std::size_t>(continuation);
      ASSERT_EQ(length, gathered);
      EXPECT_EQ(Bytes(answer, answer + gathered), Bytes(response.begin(), response.begin() + gathered));
      EXPECT_EQ(answer[gathered], kUnwritten);
    }
  }

  std::mt19937 rng_{kSeed};
  Bytes block_;
  std::deque<Bytes> queued_;
};

TEST_F(CorvexSequence, EveryFaultGivesItsCodeFromTheExchangeItHits) {
  std::printf("corvex sequence: %u steps, seed %u\n", kSteps, kSeed);
  const std::function<Step()> kinds[] = {
      [&] { return Beep(); },    [&] { return Status(); },   [&] { return M1Write(); },
      [&] { return M1Read(); },  [&] { return PsamLong(); }, [&] { return Contactless(); },
  };
  for (unsigned index = 0; index < kSteps && !HasFatalFailure(); ++index) {
    const Step step = kinds[Uniform(0, std::size(kinds) - 1)]();
    int hit = -1;
    FaultKind fault{"none", 0};
    if (Uniform(0, 3) != 0) {
      fault = kFaults[Uniform(0, std::size(kFaults) - 1)];
      hit = static_cast<int>(Uniform(0, step.exchanges - 1));
      Control("fault after " + std::to_string(hit) + " " + fault.text);
      CountFault(kGroup, fault.text);
    }
    SCOPED_TRACE(std::to_string(index) + ": " + step.name + ", " + fault.text + " on exchange " +
                 std::to_string(hit) + " of " + std::to_string(step.exchanges));
    const int result = step.run(hit, fault.code);
    CountResult(kGroup, result);
    EXPECT_EQ(result, fault.code);
    EXPECT_NE(sim.Control("status").find(" fault=none"), std::string::npos)
        << "the fault was not used up where it was aimed";
  }

  // Clean commands afterwards, and the card holds what was written last.
  EXPECT_EQ(Beep().run(-1, 0), 0);
  EXPECT_EQ(M1Read().run(-1, 0), 0);
  EXPECT_EQ(PsamLong().run(-1, 0), 0);
  EXPECT_EQ(Contactless().run(-1, 0), 0);
}

}  // namespace
}  // namespace faulttest
