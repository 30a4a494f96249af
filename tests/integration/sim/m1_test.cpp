// The simulated MIFARE Classic 1K card behind the reader: selection, authentication,
// access conditions, value blocks, trailers, sectors and the dump file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim_process.h"

using namespace simtest;

namespace {

// Drives the simulated MIFARE Classic card through reader commands and compares statuses and data
// with what its memory should hold. The usual path is SelectCard, Auth for one sector, then block
// commands inside that sector. SetBlock, SetTrailer and RawBlock bypass the card's access rights
// through sim.Control, to prepare a state or see what was really stored. Blocks are numbered
// across the card: sector s has data blocks 4s to 4s+2 and its trailer at 4s+3. The tests tell
// apart 0x83 for no card answering, 0x84 for a refused key, 0x85 for a missing authentication,
// 0x86 for refused access and 0x87 for a value error.
const Bytes kTransportKey(6, 0xFF);
const Bytes kKeyA = Hex("a0a1a2a3a4a5");
const Bytes kKeyB = Hex("b0b1b2b3b4b5");

// No answer gives -1, which cannot be mistaken for the success status 0.
int StatusOf(const std::optional<Report>& answer) { return answer ? (*answer)[7] : -1; }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The value goes through an unsigned type so that negative numbers split into plain
// two's-complement bytes: 100 gives 64 00 00 00 and -1 gives four times ff.
Bytes Le32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Trailer bytes 6-8 for the conditions C1C2C3 of blocks 0, 1, 2 and the trailer.
Bytes AccessBytes(unsigned data, unsigned trailer) {
  // Bit b of each nibble belongs to block b, and each nibble is stored both plain and inverted.
  // Data 000 with trailer 001 gives c1 = 0, c2 = 0, c3 = 8 and so the bytes ff 07 80, the same
  // ones that open the literal ff078069 used below.
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned block = 0; block < 4; ++block) {
    const unsigned bits = block == 3 ? trailer : data;
    c1 |= (bits >> 2 & 1) << block;
    c2 |= (bits >> 1 & 1) << block;
    c3 |= (bits & 1) << block;
  }
  return {static_cast<std::uint8_t>((~c2 & 15) << 4 | (~c1 & 15)),
          static_cast<std::uint8_t>(c1 << 4 | (~c3 & 15)), static_cast<std::uint8_t>(c3 << 4 | c2)};
}

// The value is stored three times, the middle copy inverted, then the address four times,
// alternately plain and inverted. Value 100 at address 9 gives 64000000 9bffffff 64000000
// 09f609f6.
Bytes ValueBlock(std::int32_t value, std::uint8_t address) {
  const Bytes v = Le32(value);
  Bytes inverted;
  for (auto b : v) inverted.push_back(static_cast<std::uint8_t>(~b));
  return Concat({v, inverted, v,
                 {address, static_cast<std::uint8_t>(~address), address,
                  static_cast<std::uint8_t>(~address)}});
}

class SimM1 : public ::testing::Test {
 protected:
  // Runs request, anticollision and select in that order and returns the first status that is not
  // 0, so a caller sees which kind of refusal stopped it.
  int SelectCard() {
    const auto request = hid.Exchange(0x03, {0x00});
    if (StatusOf(request) != 0) return StatusOf(request);
    const auto anticoll = hid.Exchange(0x04, {0x00});
    if (StatusOf(anticoll) != 0) return StatusOf(anticoll);
    const Bytes uid = AnswerData(*anticoll);
    // The anticollision answer carries a fifth byte, the xor of the four serial bytes (c4 ^ 51 ^
    // 9e ^ 27 = 2c), which select does not take.
    return StatusOf(hid.Exchange(0x05, Bytes(uid.begin(), uid.begin() + 4)));
  }
  // Key type 0 is key A and 1 is key B. The second byte is a sector number, unlike the block
  // numbers that Read and Write take.
  int Auth(int keyType, int sector, const Bytes& key) {
    return StatusOf(hid.Exchange(0x0A, Concat({{static_cast<std::uint8_t>(keyType),
                                                static_cast<std::uint8_t>(sector)},
                                               key})));
  }
  // On any failure `data` keeps its old content, so a caller can preset it and see that nothing
  // was delivered.
  int Read(int block, Bytes* data = nullptr) {
    const auto answer = hid.Exchange(0x0B, {static_cast<std::uint8_t>(block)});
    if (data && StatusOf(answer) == 0) *data = AnswerData(*answer);
    return StatusOf(answer);
  }
  int Write(int block, const Bytes& data) {
    return StatusOf(hid.Exchange(0x0C, Concat({{static_cast<std::uint8_t>(block)}, data})));
  }
  // `command` picks the operation: 0x0D stores the operand as a new value, 0x0E adds it and 0x0F
  // subtracts it.
  int Value(std::uint8_t command, int block, std::int32_t operand) {
    return StatusOf(hid.Exchange(command, Concat({{static_cast<std::uint8_t>(block)}, Le32(operand)})));
  }
  int ReadValue(int block, std::int32_t* value) {
    const auto answer = hid.Exchange(0x10, {static_cast<std::uint8_t>(block)});
    if (StatusOf(answer) == 0) {
      const Bytes d = AnswerData(*answer);
      *value = static_cast<std::int32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<unsigned>(d[3]) << 24);
    }
    return StatusOf(answer);
  }
  void SetBlock(int block, const Bytes& data) {
    ASSERT_EQ(sim.Control("m1 setblock " + std::to_string(block) + " " + ToHex(data)), "ok");
  }
  // The answer reads "ok " and then the hex digits; substr(3) drops that prefix.
  Bytes RawBlock(int block) { return Hex(sim.Control("m1 block " + std::to_string(block)).substr(3)); }
  // Installs kKeyA and kKeyB with the given three access bytes, so a test has to authenticate with
  // these keys afterwards and no longer with kTransportKey. 0x69 fills trailer byte 9, which plays
  // no part in the access conditions.
  void SetTrailer(int sector, const Bytes& access) {
    SetBlock(sector * 4 + 3, Concat({kKeyA, access, {0x69}, kKeyB}));
  }

  SimProcess sim;
  HidConnection hid{sim.HidPath()};
};

TEST_F(SimM1, DataBlockRightsFollowTheAccessConditions) {
  struct Case {
    unsigned bits;  // C1C2C3 of the data blocks
    const char* keyA;
    const char* keyB;  // r read, w write, i increment, d decrement; '-' refused
  };
  // Index is C1C2C3 read as a binary number, and each letter stands at the place where the loop
  // below appends it, so expected and actual strings compare directly.
  const Case cases[] = {
      {0b000, "rwid", "rwid"}, {0b001, "r--d", "r--d"}, {0b010, "r---", "r---"},
      {0b011, "----", "rw--"}, {0b100, "r---", "rw--"}, {0b101, "----", "r---"},
      {0b110, "r--d", "rwid"}, {0b111, "----", "----"},
  };
  for (const Case& c : cases) {
    for (int keyType : {0, 1}) {
      const std::string expected = keyType == 0 ? c.keyA : c.keyB;
      SCOPED_TRACE("C1C2C3=" + std::to_string(c.bits) + " key " + (keyType ? "B" : "A"));
      SetTrailer(1, AccessBytes(c.bits, 0b011));  // trailer 011: key B is not readable
      // Set anew for every key, because the increments and decrements of the previous pass may
      // have changed the value.
      SetBlock(4, ValueBlock(100, 4));
      ASSERT_EQ(SelectCard(), 0);
      ASSERT_EQ(Auth(keyType, 1, keyType ? kKeyB : kKeyA), 0);
      std::string got;
      got += Read(4) == 0 ? 'r' : '-';
      // The write goes to block 5, which has the same rights, because filling block 4 with 0x11
      // would destroy the value that the next two commands need.
      got += Write(5, Bytes(16, 0x11)) == 0 ? 'w' : '-';
      got += Value(0x0E, 4, 1) == 0 ? 'i' : '-';
      got += Value(0x0F, 4, 1) == 0 ? 'd' : '-';
      EXPECT_EQ(got, expected);
      if (got[0] == '-') {
        // 0x86 instead of 0x85 also shows that the earlier refusals left the authentication
        // standing.
        EXPECT_EQ(Read(4), 0x86) << "refusals carry access-refused";
      }
    }
  }
}

TEST_F(SimM1, ReadableKeyBIsNoKey) {
  SetTrailer(1, AccessBytes(0b000, 0b001));  // transport trailer condition: key B readable
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(1, 1, kKeyB), 0);
  // Authentication with key B passes, yet data condition 000, which otherwise serves either key,
  // gives it nothing. A key that can be read out of the trailer grants no access.
  EXPECT_EQ(Read(4), 0x86);
  EXPECT_EQ(Write(4, Bytes(16, 1)), 0x86);
  ASSERT_EQ(Auth(0, 1, kKeyA), 0);
  EXPECT_EQ(Read(4), 0);
}

TEST_F(SimM1, TrailerRightsFollowTheAccessConditions) {
  struct Case {
    unsigned bits;
    int keyType;
    bool readsKeyB;
    int writeStatus;
    bool keyAChanges, accessChanges;
  };
  // A write status of 0 does not mean that everything was stored. Under 000 key A changes but the
  // access bits stay, and under 101 it is the other way round.
  const Case cases[] = {
      {0b001, 0, true, 0, true, true},      {0b000, 0, true, 0, true, false},
      {0b010, 0, true, 0x86, false, false}, {0b011, 1, false, 0, true, true},
      {0b011, 0, false, 0x86, false, false}, {0b100, 1, false, 0, true, false},
      {0b100, 0, false, 0x86, false, false}, {0b101, 1, false, 0, false, true},
      {0b110, 1, false, 0x86, false, false},
  };
  const Bytes newKeyA = Hex("c0c1c2c3c4c5");
  const Bytes newAccess = Hex("ff078069");
  for (const Case& c : cases) {
    SCOPED_TRACE("C1C2C3=" + std::to_string(c.bits) + " key " + (c.keyType ? "B" : "A"));
    const Bytes access = AccessBytes(0b000, c.bits);
    SetTrailer(2, access);
    ASSERT_EQ(SelectCard(), 0);
    ASSERT_EQ(Auth(c.keyType, 2, c.keyType ? kKeyB : kKeyA), 0);
    Bytes trailer;
    ASSERT_EQ(Read(11, &trailer), 0);
    EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), Bytes(6, 0)) << "key A never reads";
    EXPECT_EQ(Bytes(trailer.begin() + 6, trailer.begin() + 9), access);
    // A key B that may not be read comes back as six zero bytes with status 0, not as a refusal.
    EXPECT_EQ(Bytes(trailer.begin() + 10, trailer.end()), c.readsKeyB ? kKeyB : Bytes(6, 0));

    EXPECT_EQ(Write(11, Concat({newKeyA, newAccess, kKeyB})), c.writeStatus);
    // Looked up through the control socket, since a card read would blank key A and could not show
    // whether it changed.
    const Bytes stored = RawBlock(11);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), c.keyAChanges ? newKeyA : kKeyA);
    EXPECT_EQ(Bytes(stored.begin() + 6, stored.begin() + 9),
              c.accessChanges ? Bytes(newAccess.begin(), newAccess.begin() + 3) : access);
  }
}

TEST_F(SimM1, RewrittenTrailerRequiresTheNewKey) {
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(0, 3, kTransportKey), 0);
  // 0x12: sector, key A, four trailer bytes, a further byte, key B.
  const Bytes payload = Concat({{3}, kKeyA, Hex("ff078069"), {0}, kKeyB});
  ASSERT_EQ(StatusOf(hid.Exchange(0x12, payload)), 0);
  // The further byte of the payload is not stored: 6 key bytes, 4 trailer bytes and 6 key bytes
  // already fill the block.
  EXPECT_EQ(RawBlock(15), Concat({kKeyA, Hex("ff078069"), kKeyB}));

  ASSERT_EQ(SelectCard(), 0);
  EXPECT_EQ(Auth(0, 3, kTransportKey), 0x84);
  EXPECT_EQ(Read(12), 0x85) << "a refused authentication leaves nothing authenticated";
  EXPECT_EQ(Auth(0, 3, kKeyA), 0);
  EXPECT_EQ(Read(12), 0);

  // Access bits whose inverted copies do not match would block the sector: refused.
  const Bytes broken = Concat({{3}, kKeyA, Hex("ff078169"), {0}, kKeyB});
  // In ff078169 the last access byte gives c2 = 1, while the inverted copy in the first byte, f,
  // says c2 = 0.
  EXPECT_EQ(StatusOf(hid.Exchange(0x12, broken)), 0x89);
  EXPECT_EQ(RawBlock(15), Concat({kKeyA, Hex("ff078069"), kKeyB}));
}

TEST_F(SimM1, AuthenticationBelongsToOneSectorAndSelection) {
  ASSERT_EQ(SelectCard(), 0);
  EXPECT_EQ(Read(4), 0x85);
  ASSERT_EQ(Auth(0, 1, kTransportKey), 0);
  EXPECT_EQ(Read(4), 0);
  EXPECT_EQ(Read(8), 0x85);
  EXPECT_EQ(Write(0, Bytes(16, 0)), 0x85);

  // Keys loaded into the reader.
  EXPECT_EQ(StatusOf(hid.Exchange(0x09, {0, 2})), 0x88);
  ASSERT_EQ(StatusOf(hid.Exchange(0x08, Concat({{0, 2}, kTransportKey}))), 0);
  EXPECT_EQ(StatusOf(hid.Exchange(0x09, {0, 2})), 0);
  EXPECT_EQ(Read(8), 0);

  ASSERT_EQ(StatusOf(hid.Exchange(0x11)), 0);  // halt
  EXPECT_EQ(Read(8), 0x83);
  EXPECT_EQ(StatusOf(hid.Exchange(0x03, {0x00})), 0x83) << "a halted card sleeps";
  // Mode 1 wakes halted cards as well, where mode 0 reaches only those not halted.
  EXPECT_EQ(StatusOf(hid.Exchange(0x03, {0x01})), 0);

  // One command does the work of request, anticollision and select: authentication follows
  // directly. The serial is given in card order, while the control socket prints it as a number
  // with the first byte lowest.
  const auto search = hid.Exchange(0x06, {0x00});
  ASSERT_EQ(StatusOf(search), 0);
  EXPECT_EQ(ToHex(AnswerData(*search)), "1d2c3b4a");
  EXPECT_EQ(sim.Control("m1 serial"), "ok 4a3b2c1d");
  ASSERT_EQ(Auth(0, 0, kTransportKey), 0);
  EXPECT_EQ(Write(0, Bytes(16, 0)), 0x86) << "the manufacturer block is read-only";
  EXPECT_EQ(StatusOf(hid.Exchange(0x05, {1, 2, 3, 4})), 0x83) << "another serial";

  sim.Control("m1 remove");
  // Both cards have to go, because the CPU card alone would still answer this request.
  sim.Control("cpu remove");
  EXPECT_EQ(StatusOf(hid.Exchange(0x03, {0x00})), 0x83);
}

// The CPU card alone answers type-A selection with its own identity and refuses every
// MIFARE command; with the M1 card back beside it, the M1 card answers again.
TEST_F(SimM1, CpuCardAloneAnswersSelectionButNoMifareCommand) {
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(0, 1, kTransportKey), 0);
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  // Removing the card ends its selection, and the CPU card does not inherit it or the
  // authentication.
  EXPECT_EQ(Read(4), 0x83) << "the CPU card was never selected";

  const auto request = hid.Exchange(0x03, {0x00});
  ASSERT_EQ(StatusOf(request), 0);
  EXPECT_EQ(ToHex(AnswerData(*request)), "0400");
  const auto anticoll = hid.Exchange(0x04, {0x00});
  ASSERT_EQ(StatusOf(anticoll), 0);
  EXPECT_EQ(ToHex(AnswerData(*anticoll)), "c4519e272c");
  const auto select = hid.Exchange(0x05, Hex("c4519e27"));
  ASSERT_EQ(StatusOf(select), 0);
  EXPECT_EQ(ToHex(AnswerData(*select)), "20") << "ISO/IEC 14443-4, no MIFARE memory";

  EXPECT_EQ(Auth(0, 1, kTransportKey), 0x84);
  // Loading a key succeeds because it concerns the reader alone; the card refuses only when the
  // key is used.
  ASSERT_EQ(StatusOf(hid.Exchange(0x08, Concat({{0, 1}, kTransportKey}))), 0);
  EXPECT_EQ(StatusOf(hid.Exchange(0x09, {0, 1})), 0x84);
  // A marker byte that must survive, showing that the refused read handed over no data.
  Bytes data = Hex("ee");
  EXPECT_EQ(Read(4, &data), 0x85);
  EXPECT_EQ(data, Hex("ee"));
  EXPECT_EQ(Write(4, Bytes(16, 0)), 0x85);
  EXPECT_EQ(Value(0x0E, 5, 1), 0x85);
  EXPECT_EQ(StatusOf(hid.Exchange(0x14, {1})), 0x85);

  // Halt and wake-up as any type-A card; activation is untouched by it.
  ASSERT_EQ(StatusOf(hid.Exchange(0x11)), 0);
  EXPECT_EQ(StatusOf(hid.Exchange(0x03, {0x00})), 0x83);
  const auto search = hid.Exchange(0x06, {0x01});
  ASSERT_EQ(StatusOf(search), 0);
  EXPECT_EQ(ToHex(AnswerData(*search)), "c4519e27");
  EXPECT_EQ(StatusOf(hid.Exchange(0x05, Hex("1d2c3b4a"))), 0x83) << "another serial";
  EXPECT_EQ(StatusOf(hid.Exchange(0x33)), 0);

  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  ASSERT_EQ(SelectCard(), 0);
  EXPECT_EQ(Auth(0, 1, kTransportKey), 0);
  EXPECT_EQ(ToHex(AnswerData(*hid.Exchange(0x06, {0x01}))), "1d2c3b4a");
}

TEST_F(SimM1, ValueBlocks) {
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(0, 2, kTransportKey), 0);
  ASSERT_EQ(Value(0x0D, 9, 100), 0);
  // The card fills in the block's own number, 9, as the address.
  EXPECT_EQ(RawBlock(9), ValueBlock(100, 9));
  EXPECT_EQ(Value(0x0E, 9, 25), 0);
  EXPECT_EQ(Value(0x0F, 9, 5), 0);
  std::int32_t value = 0;
  ASSERT_EQ(ReadValue(9, &value), 0);
  EXPECT_EQ(value, 120);

  ASSERT_EQ(Value(0x0D, 10, -1), 0);
  ASSERT_EQ(ReadValue(10, &value), 0);
  EXPECT_EQ(value, -1);

  ASSERT_EQ(Value(0x0D, 8, INT32_MAX), 0);
  EXPECT_EQ(Value(0x0E, 8, 1), 0x87) << "overflow";
  // Still authenticated after the refused increment, so the block can be overwritten directly.
  ASSERT_EQ(Write(8, Bytes(16, 0x42)), 0);
  EXPECT_EQ(Value(0x0E, 8, 1), 0x87) << "not a value block";
  EXPECT_EQ(ReadValue(8, &value), 0x87);
  Bytes spoiled = ValueBlock(7, 8);
  // The three value copies remain correct here, so the refusal shows that the address bytes are
  // checked too.
  spoiled[13] = 0;  // inverted address copy wrong
  SetBlock(8, spoiled);
  EXPECT_EQ(ReadValue(8, &value), 0x87);
  EXPECT_EQ(Value(0x0D, 11, 1), 0x86) << "no value in the trailer";
}

TEST_F(SimM1, SectorDataAndAccountRecord) {
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(0, 5, kTransportKey), 0);
  Bytes data(48);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  ASSERT_EQ(StatusOf(hid.Exchange(0x15, Concat({{5}, data}))), 0);
  const auto read = hid.Exchange(0x14, {5});
  ASSERT_EQ(StatusOf(read), 0);
  EXPECT_EQ(AnswerData(*read), data);
  // Sector 5 starts at block 20, so the middle 16 of the 48 bytes belong in block 21.
  EXPECT_EQ(RawBlock(21), Bytes(data.begin() + 16, data.begin() + 32));
  EXPECT_EQ(StatusOf(hid.Exchange(0x14, {6})), 0x85);

  // A leading 7, a count of 2 with its two bytes, fixed fields of 18, 12 and 7 bytes, then a
  // counted tail. The first fixed field therefore starts at index 4, and its zero padding is left
  // out of the control answer.
  Bytes account = Concat({{7, 2, 0xAA, 0xBB}, Bytes(18, 0), Bytes(12, 0), Bytes(7, 0), {1, 0, 0xCC}});
  account[4] = 'N';
  account[5] = 'O';
  ASSERT_EQ(StatusOf(hid.Exchange(0x13, account)), 0);
  EXPECT_EQ(sim.Control("account"),
            "ok first=7 data=aabb text18=4e4f text12= text7= tail=cc");
  account.pop_back();  // n says one more byte than there is
  EXPECT_EQ(StatusOf(hid.Exchange(0x13, account)), 0x82);
}

TEST_F(SimM1, DumpFileLoadAndSave) {
  const std::string file = sim.Bus() + "/card.bin";
  ASSERT_EQ(sim.Control("m1 save " + file), "ok " + file);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x1D);
  // Byte 7 of block 7, the second access byte in the trailer of sector 1, at its initial value.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[16 * 7 + 7]), 0x07);

  bytes[16 * 4] = 0x5A;  // block 4, first byte
  {
    // The inner scope closes the stream, which flushes it, before the simulator is told to load
    // the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_EQ(sim.Control("m1 load " + file), "ok " + file);
  ASSERT_EQ(SelectCard(), 0);
  ASSERT_EQ(Auth(0, 1, kTransportKey), 0);
  Bytes block;
  ASSERT_EQ(Read(4, &block), 0);
  EXPECT_EQ(block[0], 0x5A);

  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "short";
  }
  EXPECT_EQ(sim.Control("m1 load " + file).rfind("error", 0), 0u);
}

TEST(SimM1Start, CardDumpGivenOnTheCommandLine) {
  char path[] = "/tmp/cs-dump-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  Bytes dump(1024, 0);
  dump[0] = 0x11; dump[1] = 0x22; dump[2] = 0x33; dump[3] = 0x44;
  for (int s = 0; s < 16; ++s) {
    // Every sector needs a real trailer: all-zero access bytes would contradict their own inverted
    // copies.
    const Bytes trailer = Concat({kTransportKey, Hex("ff078069"), kTransportKey});
    std::copy(trailer.begin(), trailer.end(), dump.begin() + (s * 4 + 3) * 16);
  }
  ASSERT_EQ(::write(fd, dump.data(), dump.size()), 1024);
  ::close(fd);
  {
    // The scope ends the simulator before the dump file is deleted.
    SimProcess sim({"--card-dump", path});
    EXPECT_EQ(sim.Control("m1 serial"), "ok 44332211");
  }
  std::remove(path);
}

}  // namespace
