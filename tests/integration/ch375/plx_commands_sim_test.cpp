// The reader's whole command set against station-sim's CH375 reader, through the
// library's own command functions: both sides agree on every frame, check byte and
// status, and the card changes as each command says.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "reader_bus.h"
#include "sim_process.h"
#include "sorncard/plx/plx_operations.h"

namespace {

using namespace sorncard::plx;
using simtest::Bytes;

const std::uint8_t kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::uint8_t kSerial[4] = {0x1D, 0x2C, 0x3B, 0x4A};  // the default card's
constexpr std::uint8_t kKeyA = 0, kKeyB = 0x61;

// Every test starts its own simulator, while the link is the one ProcessLink() hands out. Members
// are initialised in declaration order, so sim must stay above link for the simulator to be
// started before ProcessLink() is called.
class PlxCommandsOnSim : public ::testing::Test {
 protected:
  PlxCommandsOnSim() : sim({"--no-reader", "--ch375"}, readertest::BusDir()) {}
  // Drops the leading "ok " and leaves the block's 32 hex digits.
  std::string Block(int block) { return sim.Control("m1 block " + std::to_string(block)).substr(3); }
  // Requests the card again and discards the serial, for tests that need a newly selected card
  // before the next authentication.
  PlxResult Select() {
    std::uint8_t serial[4] = {};
    return piccrequest(link, serial);
  }

  simtest::SimProcess sim;
  PlxLink& link = ProcessLink();
};

TEST_F(PlxCommandsOnSim, CardRequestSelectAuthenticateReadWriteHalt) {
  std::uint8_t serial[4] = {};
  ASSERT_EQ(piccrequest(link, serial), 0);
  EXPECT_EQ(simtest::ToHex(Bytes(serial, serial + 4)), "1d2c3b4a");
  const std::uint8_t other[4] = {1, 2, 3, 4};
  EXPECT_EQ(piccrequestex(link, other), 10);
  EXPECT_EQ(piccrequestex(link, kSerial), 0);

  const std::uint8_t wrong[6] = {1, 2, 3, 4, 5, 6};
  // The refused key does not end the selection: the right key is accepted next without another
  // card request.
  EXPECT_EQ(piccauthkey1(link, kSerial, 1, kKeyA, wrong), 11);
  ASSERT_EQ(piccauthkey1(link, kSerial, 1, kKeyA, kTransport), 0);
  std::array<std::uint8_t, 16> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Sector 1 covers blocks 4 to 7, so the authentication above admits block 5. Block 0 further
  // down is in sector 0 and gets 12, as block 9 does.
  ASSERT_EQ(piccwrite(link, 5, data.data()), 0);
  std::array<std::uint8_t, 16> back{};
  ASSERT_EQ(piccread(link, 5, back.data()), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Block(5), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(piccread(link, 9, back.data()), 12);  // sector 2 is not authenticated
  EXPECT_EQ(piccwrite(link, 0, data.data()), 12);

  EXPECT_EQ(picchalt(link), 0);
  EXPECT_EQ(piccread(link, 5, back.data()), 8);  // a halted card does not answer
}

TEST_F(PlxCommandsOnSim, SectorReadAndWrite) {
  std::uint8_t serial[4] = {0x1D, 0x2C, 0x3B, 0x4A};
  std::array<std::uint8_t, 48> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(piccwriteex(link, 0, serial, 2, kKeyA, kTransport, data.data()), 0);
  // The 48 bytes fill blocks 8, 9 and 10 in order, so block 9 holds bytes 16 to 31 of the data,
  // 0x10 to 0x1f.
  EXPECT_EQ(Block(9), "101112131415161718191a1b1c1d1e1f");
  std::array<std::uint8_t, 48> back{};
  ASSERT_EQ(piccreadex(link, 0, serial, 2, kKeyA, kTransport, back.data()), 0);
  EXPECT_EQ(back, data);
  const std::uint8_t wrong[6] = {};
  EXPECT_EQ(piccreadex(link, 0, serial, 2, kKeyA, wrong, back.data()), 11);
}

TEST_F(PlxCommandsOnSim, KeyChanges) {
  std::uint8_t serial[4] = {0x1D, 0x2C, 0x3B, 0x4A};
  const std::uint8_t newKey[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  // Key A of sector 5 replaced, authenticated with the transport key A.
  ASSERT_EQ(piccchangesinglekey(link, 5, serial, kKeyA, 0, kTransport, newKey), 0);
  // Block 23 is the trailer of sector 5 (5 * 4 + 3). Its first six bytes are the new key, while
  // the access bytes and key B after them must come through unchanged.
  EXPECT_EQ(Block(23), "102030405060ff078069ffffffffffff");
  ASSERT_EQ(Select(), 0);
  EXPECT_EQ(piccauthkey1(link, kSerial, 5, kKeyA, kTransport), 11);
  ASSERT_EQ(Select(), 0);
  EXPECT_EQ(piccauthkey1(link, kSerial, 5, kKeyA, newKey), 0);

  // The whole trailer of sector 6: key A, access bytes, key B, and the mode byte.
  std::array<std::uint8_t, 17> trailer = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xFF, 0x07,
                                          0x80, 0x69, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0x03};
  // The first 16 bytes become block 27, the trailer of sector 6 (6 * 4 + 3). The seventeenth,
  // 0x03, goes to the reader with them but is not part of the block.
  ASSERT_EQ(piccchangesinglekeyex(link, 16, serial, 6, kKeyA, kTransport, trailer.data()), 0);
  EXPECT_EQ(Block(27), "a1a2a3a4a5a6ff078069b1b2b3b4b5b6");
}

TEST_F(PlxCommandsOnSim, StoredKeys) {
  // Once the key is stored, piccauthkey2 names only the sector and key type; no key bytes are
  // passed with it.
  ASSERT_EQ(pcdwritekeytoe2(link, kKeyA, 3, kTransport), 0);
  ASSERT_EQ(Select(), 0);
  EXPECT_EQ(piccauthkey2(link, kSerial, 3, kKeyA), 0);
  EXPECT_EQ(piccauthkey2(link, kSerial, 4, kKeyA), 15);  // nothing stored for sector 4
  // Stored keys are kept apart by type as well as by sector: the entry written for sector 3 was
  // for kKeyA, so asking for kKeyB finds none.
  EXPECT_EQ(piccauthkey2(link, kSerial, 3, kKeyB), 15);

  // Room for eight keys of six bytes, written in one call. Sector 15 is then authenticated from
  // the stored set.
  std::array<std::uint8_t, 48> keys{};
  keys.fill(0xFF);
  ASSERT_EQ(pcdwritekeytoram(link, kKeyA, 8, keys.data()), 0);
  ASSERT_EQ(Select(), 0);
  EXPECT_EQ(piccauthkey2(link, kSerial, 15, kKeyA), 0);

  // Both keys of sector 3 set to the stored key; the access bytes come back as the pair.
  std::uint8_t serial[4] = {0x1D, 0x2C, 0x3B, 0x4A}, pair[2] = {};
  ASSERT_EQ(Select(), 0);
  // piccchangeallkey is passed no key bytes, so the sector is opened here with the transport key
  // first.
  ASSERT_EQ(piccauthkey1(link, kSerial, 3, kKeyA, kTransport), 0);
  ASSERT_EQ(piccchangeallkey(link, 3, serial, pair, kKeyA), 0);
  EXPECT_EQ(pair[0], 0xFF);
  EXPECT_EQ(pair[1], 0x07);
}

TEST_F(PlxCommandsOnSim, ReaderCommands) {
  const std::uint8_t custom[4] = {9, 8, 7, 6};
  std::uint8_t out[4] = {};
  ASSERT_EQ(pcdsetcustomizedata1(link, custom), 0);
  ASSERT_EQ(pcdgetcustomizedata1(link, out), 0);
  EXPECT_EQ(Bytes(out, out + 4), Bytes(custom, custom + 4));
  ASSERT_EQ(pcdgetdevicenumber(link, out), 0);
  EXPECT_EQ(simtest::ToHex(Bytes(out, out + 4)), "c2a05137");
  ASSERT_EQ(lcddispfull(link, "HELLO"), 0);
  std::string spaces;
  // The five letters are followed by 25 spaces, so the simulator is expected to hold 30 characters
  // for a shorter text.
  for (int i = 0; i < 25; ++i) spaces += "20";
  EXPECT_EQ(sim.Control("ch375 lcd"), "ok 48454c4c4f" + spaces);
  // 0x1F4 is 500 and needs two bytes, so bytes sent in the wrong order would show up as another
  // last_beep value.
  ASSERT_EQ(pcdbeep(link, 0x1F4), 0);
  EXPECT_NE(sim.Control("ch375 status").find("last_beep=500"), std::string::npos);
  EXPECT_NE(sim.Control("ch375 status").find("timeouts=1000/1000"), std::string::npos);
}

}  // namespace
