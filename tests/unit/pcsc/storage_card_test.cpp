/*
 * Runs storage card APDUs against a scripted link and compares the status word, with any data
 * before it, as hex text. A test first queues the reader's results in the order the command will
 * use them, then runs the APDU and looks at the requests the link recorded. Loaded keys and the
 * field state last from one Run to the next within a test, so a key has to be loaded before an
 * authentication can use it.
 */
#include <gtest/gtest.h>

#include <string>

#include "pcsc/storage_card.h"
#include "readerlink/result_codes.h"
#include "scripted_link.h"

namespace {

using pcsc::StorageOutcome;
using readercommands_test::Bytes;
using readercommands_test::ScriptedLink;

// Takes two digits at a time, so a single digit left at the end is dropped.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

const Bytes kKey = Hex("A0A1A2A3A4A5");

class StorageCardTest : public ::testing::Test {
 protected:
  // The status word (and data) of one command; "none" when it was not transacted.
  std::string Run(const std::string& apdu) {
    Bytes answer;
    // Not transacted means there is no status word to compare; the answer is not looked at then.
    if (pcsc::RunStorageCommand(link, keys, field, Hex(apdu), answer) ==
        StorageOutcome::kNotTransacted) {
      return "none";
    }
    std::string out;
    for (std::uint8_t b : answer) {
      static const char* digits = "0123456789ABCDEF";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out;
  }
  // The fourth byte, 00, is the key number that later authentications name in their last byte.
  void LoadKey0() { ASSERT_EQ(Run("FF82000006A0A1A2A3A4A5"), "9000"); }

  ScriptedLink link;
  pcsc::KeyStore keys;
  pcsc::FieldState field{true, {{0x1D, 0x2C, 0x3B, 0x4A}}};
};

TEST_F(StorageCardTest, UidInAirOrderOrRefusedWhenNotKnown) {
  EXPECT_EQ(Run("FFCA000000"), "1D2C3B4A9000");
  // The M1 card is still in the field; only its UID is unknown, and the link is not asked for it.
  field.uid.reset();
  EXPECT_EQ(Run("FFCA000000"), "6300");
  EXPECT_TRUE(link.requests.empty());
}

TEST_F(StorageCardTest, AuthenticateSendsTheStoredKeyForTheBlocksSector) {
  LoadKey0();
  EXPECT_TRUE(link.requests.empty());  // loading a key sends nothing
  link.Then({});
  // The data ends in block 09, key type 61 and key number 00. Four blocks make a sector, so block
  // 9 lies in sector 2, and 61 becomes 1 in the payload.
  EXPECT_EQ(Run("FF860000050100096100"), "9000");
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_EQ(link.requests[0].command, 0x0A);
  EXPECT_EQ(link.requests[0].payload, readercommands_test::Concat({{1, 2}, kKey}));  // key B, sector 2
}

TEST_F(StorageCardTest, AuthenticateSelectsACardThatDoesNotAnswerAndTriesOnce) {
  LoadKey0();
  // The script runs in order: the first authentication gets 0x83, the search 0x06 finds the card,
  // and the second authentication succeeds.
  link.ThenFail(0x83);
  link.Then({0x1D, 0x2C, 0x3B, 0x4A});
  link.Then({});
  EXPECT_EQ(Run("FF860000050100046000"), "9000");
  ASSERT_EQ(link.requests.size(), 3u);
  EXPECT_EQ(link.requests[1].command, 0x06);
  EXPECT_EQ(link.requests[2].command, 0x0A);
}

// The reader's result of each command as its status word.
TEST_F(StorageCardTest, ReaderResultsAsStatusWords) {
  struct Case {
    const char* apdu;
    readerlink::ResultCode result;
    const char* sw;
  } cases[] = {
      {"FF860000050100046000", 0x84, "6300"},  // wrong key
      {"FF860000050100046000", readerlink::code::kTimeout, "none"},
      {"FFB0000410", 0x85, "6982"},            // sector not authenticated
      {"FFB0000410", 0x86, "6300"},            // access conditions
      {"FFB0000410", readerlink::code::kWriteFailed, "none"},
      {"FFD6000410000102030405060708090A0B0C0D0E0F", 0x85, "6982"},
      {"FFD6000410000102030405060708090A0B0C0D0E0F", 0x83, "6982"},
      {"FFD6000010000102030405060708090A0B0C0D0E0F", 0x86, "6300"},  // the maker's block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apdu);
    ScriptedLink fresh;
    // A fresh link for each case: where the command uses only the first failure, the second would
    // otherwise be left for the next case.
    link = std::move(fresh);
    LoadKey0();
    link.ThenFail(c.result);
    link.ThenFail(c.result);  // the search that follows a card not answering
    EXPECT_EQ(Run(c.apdu), c.sw);
  }
}

TEST_F(StorageCardTest, ReadAndWriteCarryTheBlock) {
  const Bytes block = readercommands_test::Counting(16, 0x40);
  link.Then(block);
  EXPECT_EQ(Run("FFB0000510"), "404142434445464748494A4B4C4D4E4F9000");
  link.Then({});
  EXPECT_EQ(Run("FFD6000610404142434445464748494A4B4C4D4E4F"), "9000");
  // Two commands, two requests: reading and writing send no authentication of their own.
  ASSERT_EQ(link.requests.size(), 2u);
  EXPECT_EQ(link.requests[0].command, 0x0B);
  EXPECT_EQ(link.requests[0].payload, Bytes{5});
  EXPECT_EQ(link.requests[1].command, 0x0C);
  EXPECT_EQ(link.requests[1].payload, readercommands_test::Concat({{6}, block}));
}

TEST_F(StorageCardTest, AnswersWithoutTheReader) {
  // 6C10 names the length that would be right, 16 bytes, and a length of 00 gets it too. Without
  // an M1 card reading and writing give 6986, but authentication gives 6300. Key 1 is a valid
  // number with nothing loaded, hence 6300, while key 2 is no valid number, hence 6A81.
  struct Case {
    const char* apdu;
    bool m1InField;
    const char* sw;
  } cases[] = {
      {"FF860000050100046001", true, "6300"},  // key 1 never loaded
      {"FFB0000408", true, "6C10"},
      {"FFB0000400", true, "6C10"},
      {"FFB0000410", false, "6986"},
      {"FFD6000410000102030405060708090A0B0C0D0E0F", false, "6986"},
      {"FF860000050100046000", false, "6300"},
      {"FFCA010000", true, "6A81"},
      {"FFCA00000004", true, "6A81"},
      {"FF82000206A0A1A2A3A4A5", true, "6A81"},
      {"FF82200006A0A1A2A3A4A5", true, "6A81"},
      {"FF82000005A0A1A2A3A4", true, "6A81"},
      {"FF860000050100046200", true, "6A81"},
      {"FF860000050100046002", true, "6A81"},
      {"FF860000050200046000", true, "6A81"},
      {"FFB0010410", true, "6A81"},
      {"FFD600040F000102030405060708090A0B0C0D0E", true, "6A81"},
      {"FF00000000", true, "6A81"},
      {"FFCA00", true, "6A81"},
  };
  // With key 0 loaded, the 6300 of the authentication without a card cannot come from a missing
  // key.
  LoadKey0();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apdu);
    field.m1InField = c.m1InField;
    EXPECT_EQ(Run(c.apdu), c.sw);
  }
  // Checked once after the loop, for all cases together: none of them may reach the reader.
  EXPECT_TRUE(link.requests.empty());
}

TEST_F(StorageCardTest, ClearedKeysAreGone) {
  LoadKey0();
  ASSERT_TRUE(keys.At(0).has_value());
  keys.Clear();
  EXPECT_FALSE(keys.At(0).has_value());
  // The same answer as for a key that was never loaded.
  EXPECT_EQ(Run("FF860000050100046000"), "6300");
}

}  // namespace
