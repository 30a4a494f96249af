// Record writes under secure messaging: iWriteRec's items, iAppendRec's files, SecureWrite.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "cardlib/core/result_codes.h"

namespace cardlib {
namespace {

using SecureWrites = testing::IdentifiedCard;
using testing::kAtsFactor;
using testing::kCardNoFactor;

const std::string kChallenge = "1112131415161718";  // the fake card's GET CHALLENGE answer

TEST_F(SecureWrites, AppendOf120BytesStepByStep) {
  const Bytes record(120, 0x5A);
  ASSERT_EQ(lib.AppendRec("EF07", record.data(), 120), code::kOk);
  const auto sent = reader.Sent();
  ASSERT_EQ(sent.size(), 9u);
  const std::string keyInit = "psam 80DE480418" + std::string(kAtsFactor) + kCardNoFactor + kChallenge;
  EXPECT_EQ(sent[0], "card 00A4000002EF07");
  EXPECT_EQ(sent[1], "card 0084000008");
  EXPECT_EQ(sent[2], keyInit);
  // Block: length byte 78, the 120 bytes, 80 and six zero bytes: 128 bytes, Lc 80.
  EXPECT_EQ(sent[3], "psam 80FA000080" "78" + BytesToHex(record) + "80" + std::string(12, '0'));
  EXPECT_EQ(sent[4], "psam 00C0000080");
  EXPECT_EQ(sent[5], keyInit);
  // MAC input: 16 zero bytes, header, 128 cipher bytes, padding: 160 bytes, Lc A0.
  EXPECT_EQ(sent[6].substr(0, 15 + 32 + 10), "psam 80FA0500A0" + std::string(32, '0') + "04E2000084");
  EXPECT_EQ(sent[6].size(), 5 + 2 * 165u);
  EXPECT_EQ(sent[7], "psam 00C0000004");
  // Header, the 128-byte cipher (A0 A1 ... from the fake PSAM), the four MAC bytes.
  EXPECT_EQ(sent[8].substr(0, 15), "card 04E2000084");
  EXPECT_EQ(sent[8].size(), 5 + 2 * (5 + 128 + 4u));
  EXPECT_EQ(sent[8].substr(sent[8].size() - 8), "A0A1A2A3");
}

TEST_F(SecureWrites, AppendFilesAndLengths) {
  const Bytes record(120, 1);
  EXPECT_EQ(lib.AppendRec("EF07", record.data(), 24), code::kInvalidLayout);
  EXPECT_EQ(lib.AppendRec("EF08", record.data(), 120), code::kInvalidLayout);
  EXPECT_EQ(lib.AppendRec("EF05", record.data(), 24), code::kInvalidLayout);
  EXPECT_EQ(lib.AppendRec(nullptr, record.data(), 24), code::kInvalidLayout);
  EXPECT_TRUE(reader.Sent().empty());
  ASSERT_EQ(lib.AppendRec("EF08", record.data(), 24), code::kOk);
  EXPECT_EQ(reader.SentStartingWith("card 04E2").at(0).substr(0, 15), "card 04E2000024");
  EXPECT_EQ(reader.SentStartingWith("psam 80FA0000").at(0).substr(0, 15), "psam 80FA000020");
}

TEST_F(SecureWrites, EachStepsFailureHasItsCode) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* answer;  // null: the exchange fails
    int want;
  };
  const Case cases[] = {
      {"file select refused", "card 00A4", "6A82", code::kSelectRefused},
      {"challenge refused", "card 0084", "6985", code::kReadRefused},
      {"challenge lost", "card 0084", nullptr, code::kReadRefused},
      {"key init refused", "psam 80DE", "6A86", code::kPsamFailed},
      {"cipher answered 6108", "psam 80FA0000", "6108", code::kPsamFailed},
      {"MAC refused", "psam 80FA0500", "6985", code::kPsamFailed},
      {"MAC lost", "psam 80FA0500", nullptr, code::kPsamFailed},
      {"cipher shorter than its block", "psam 80FA0000", "6170", code::kPsamFailed},
      {"MAC of three bytes", "psam 80FA0500", "6103", code::kPsamFailed},
      {"MAC of eight bytes", "psam 80FA0500", "6108", code::kPsamFailed},
      {"card refuses the MAC", "card 04E2", "6988", code::kSecureWriteFailed},
      {"card answer lost", "card 04E2", nullptr, code::kSecureWriteFailed},
  };
  const Bytes record(120, 1);
  for (const Case& c : cases) {
    reader.log.clear();
    reader.Aim(c.prefix, c.answer);
    EXPECT_EQ(lib.AppendRec("EF07", record.data(), 120), c.want) << c.name;
    // A failed PSAM step sends the card nothing it could store.
    if (c.want == code::kPsamFailed) EXPECT_TRUE(reader.SentStartingWith("card 04E2").empty());
  }
  EXPECT_EQ(lib.SecureWrite(3, "04E2000084", "00"), code::kBadKeyType);
  EXPECT_EQ(lib.SecureWrite(8, "04E2000084", "00"), code::kBadKeyType);
}

TEST_F(SecureWrites, WriteRecWalksTheItems) {
  const std::uint8_t items[] = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC};
  ASSERT_EQ(lib.WriteRec("EF05", items, sizeof items, 9, 2), code::kOk);
  auto writes = reader.SentStartingWith("card 04DC");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].substr(0, 15), "card 04DC010414");  // record 1 whatever the caller said
  EXPECT_EQ(writes[1].substr(0, 15), "card 04DC020414");
  // The enciphered item: length byte, the item, padding (key type 4 under DDF1).
  EXPECT_EQ(reader.SentStartingWith("psam 80FA0000")[0],
            "psam 80FA000010" "04" "0102AABB" "80" + std::string(20, '0'));
  EXPECT_EQ(reader.SentStartingWith("psam 80DE")[0],
            "psam 80DE280210" + std::string(kAtsFactor) + kChallenge);

  reader.log.clear();
  EXPECT_EQ(lib.WriteRec("EF05", items, sizeof items, 1, 3), code::kInvalidLayout);
  EXPECT_EQ(reader.SentStartingWith("card 04DC").size(), 2u);  // after two writes
}

TEST_F(SecureWrites, WriteRecItemOf15BytesAndItsLimits) {
  std::uint8_t item[15] = {0x07, 13};
  ASSERT_EQ(lib.WriteRec("EF05", item, sizeof item, 1, 1), code::kOk);
  EXPECT_EQ(reader.SentStartingWith("card 04DC")[0].substr(0, 15), "card 04DC010424");
  EXPECT_EQ(reader.SentStartingWith("psam 80FA0000")[0].substr(0, 15), "psam 80FA000020");

  reader.log.clear();
  std::uint8_t big[300] = {0x07, 205};  // 207 bytes: more than one MAC command carries
  EXPECT_EQ(lib.WriteRec("EF05", big, sizeof big, 1, 1), code::kInvalidLayout);
  big[1] = 204;  // 206 bytes: the largest
  EXPECT_EQ(lib.WriteRec("EF05", big, sizeof big, 1, 1), code::kOk);
  std::uint8_t one[1] = {0x07};
  EXPECT_EQ(lib.WriteRec("EF05", one, 1, 1, 1), code::kInvalidLayout);
  EXPECT_EQ(lib.WriteRec("EF05", one, 1, 1, 0), code::kOk);
  EXPECT_EQ(lib.WriteRec("EF05", one, 1, 1, -1), code::kInvalidArgument);
  EXPECT_EQ(lib.WriteRec("EF5", one, 1, 1, 1), code::kInvalidArgument);
  EXPECT_EQ(lib.WriteRec("EF05", nullptr, 20000, 1, 1), code::kInvalidArgument);
}

TEST_F(SecureWrites, KeyFollowsTheCurrentDirectory) {
  struct Case {
    const char* directory;
    const char* keyInit;
  };
  const std::uint8_t item[] = {0x01, 0x01, 0xAA};
  for (const Case c : {Case{"DF01", "psam 80DE280310"}, Case{"DF02", "psam 80DE480418"},
                       Case{"DF03", "psam 80DE480518"}}) {
    ASSERT_EQ(lib.SelectFile(0, c.directory), code::kOk);
    reader.log.clear();
    ASSERT_EQ(lib.WriteRec("EF01", item, sizeof item, 1, 1), code::kOk) << c.directory;
    EXPECT_EQ(reader.SentStartingWith("psam 80DE")[0].substr(0, 15), c.keyInit);
  }
  ASSERT_EQ(lib.SelectFile(0, "EF05"), code::kOk);  // a file selected as a directory
  reader.log.clear();
  EXPECT_EQ(lib.WriteRec("EF05", item, sizeof item, 1, 1), code::kNoWriteKey);
  EXPECT_TRUE(reader.Sent().empty());
}

TEST_F(SecureWrites, TheCallersFirstRecordWhereTheBuildTakesIt) {
  reader.values.firstRecordFromCaller = true;
  const std::uint8_t items[] = {0x01, 0x01, 0xAA, 0x02, 0x01, 0xBB};
  ASSERT_EQ(lib.WriteRec("EF05", items, sizeof items, 7, 2), code::kOk);
  const auto writes = reader.SentStartingWith("card 04DC");
  EXPECT_EQ(writes[0].substr(0, 11), "card 04DC07");
  EXPECT_EQ(writes[1].substr(0, 11), "card 04DC08");
}

// Records 1 to 254 exist: a write is refused with 6 before any command only when the items
// present would reach outside them; otherwise the walk writes what it can and gives 101.
TEST_F(SecureWrites, WriteRecRangeJudgedOnTheItemsPresent) {
  struct Case {
    bool callersFirst;
    int items;  // two-byte items in the data
    int first;
    int count;
    int result;
    std::size_t writes;
  };
  const Case cases[] = {
      {false, 2, 1, 3, code::kInvalidLayout, 2},   // the count asked for is not judged
      {false, 2, 1, 300, code::kInvalidLayout, 2},
      {false, 254, 1, 254, code::kOk, 254},
      {false, 255, 1, 255, code::kInvalidArgument, 0},
      {false, 255, 1, 254, code::kOk, 254},        // the 255th item is never reached
      {true, 2, 253, 2, code::kOk, 2},
      {true, 2, 254, 1, code::kOk, 1},
      {true, 2, 254, 2, code::kInvalidArgument, 0},
      {true, 2, 200, 100, code::kInvalidLayout, 2},
      {true, 2, 0, 1, code::kInvalidArgument, 0},
      {true, 0, 0, 1, code::kInvalidLayout, 0},    // no item: nothing would be written
      {true, 2, 300, 0, code::kOk, 0},
  };
  for (const Case& c : cases) {
    reader.values.firstRecordFromCaller = c.callersFirst;
    const Bytes data(2 * static_cast<std::size_t>(c.items), 0x00);  // tag 00, length 0
    reader.log.clear();
    EXPECT_EQ(lib.WriteRec("EF05", data.data(), static_cast<unsigned>(data.size()), c.first,
                           c.count),
              c.result)
        << c.items << " items from " << c.first << ", count " << c.count;
    EXPECT_EQ(reader.SentStartingWith("card 04DC").size(), c.writes) << c.first;
    if (c.result == code::kInvalidArgument) EXPECT_TRUE(reader.Sent().empty());
  }
}

}  // namespace
}  // namespace cardlib
