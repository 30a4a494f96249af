// Magnetic stripe: character sets, what goes out for each mask, the encoder check, and
// the pass-through write on the device context.
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "printer/mag/mag_tracks.h"

namespace printermag_test {
namespace {

using Sent = std::vector<std::string>;

// Track 1 takes capitals, digits, spaces and punctuation such as $ ( ) - . / ^, while tracks 2 and
// 3 take digits and =. Empty text is refused on all three. Track 4 is refused here even though the
// by-track exports accept 4 for the third track, so they must map the number before the text is
// checked.
TEST(TrackCharsValid, CharacterSetsOfTheThreeTracks) {
  struct Case {
    int track;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {1, "JOHN Q $(PUBLIC)-1.2/3^", true},
      {1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", true},
      {1, "John", false},        // lower case is not in the set
      {1, "%B1234^DOE", false},  // nor the start sentinel
      {1, "", false},
      {2, "1234567890123456=2512", true},
      {2, "1234567890123456:2512", false},
      {2, "12 34", false},
      {2, "", false},
      {3, "0123=456", true},
      {3, "A123", false},
      {4, "123", false},
      {0, "123", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(printer::TrackCharsValid(c.track, c.text), c.valid) << c.track << " '" << c.text << "'";
}

using MagWrite = PrinterFakes;

// Mask 7 is 1 + 2 + 4, one bit for each track. The whole list is compared here, which also fixes
// that the options query goes out before the first record.
TEST_F(MagWrite, SendsOneRecordPerTrackThenTheEncodeCommand) {
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 7, "ABC 123", "1234=56", "789", &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(spooler.sent, (Sent{"\033V\r", "\033&B 1 ABC 123\r", "\033&B 2 1234=56\r",
                                "\033&B 3 789\r", "\033&E*\r"}));
}

// Texts are passed for all three tracks, but with no bit set none of them is sent. The call still
// succeeds and sends the encode command alone.
TEST_F(MagWrite, MaskZeroSendsOnlyTheEncodeCommand) {
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 0, "ABC", "123", "456", &result), 1);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&E*\r"}));
}

// The low three bits of 0x7A are 2, so track 2 is the one selected. The remaining bits, 0x78,
// change nothing.
TEST_F(MagWrite, NullTextLeavesTheTrackOutAndOtherBitsAreIgnored) {
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 0x7A, nullptr, "12=3", nullptr, &result), 1);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&B 2 12=3\r", "\033&E*\r"}));
}

// Each text is checked just before its own record is sent, not all of them up front. With mask 3
// the track 1 record is therefore already out when the colon in track 2 is refused with 40, and
// the encode command is held back.
TEST_F(MagWrite, BadTrackTwoStopsAfterTheTrackOneRecord) {
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 3, "ABC", "12:34", nullptr, &result), 0);
  EXPECT_EQ(result, 40);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&B 1 ABC\r"}));
}

TEST_F(MagWrite, RefusedTrackOneTextSendsNothing) {
  for (const char* text : {"abc", "%ABC", ""}) {
    // The list is emptied for each text so that one round's messages cannot hide or fake a failure
    // in the next.
    spooler.sent.clear();
    EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 1, text, nullptr, nullptr, &result), 0) << text;
    EXPECT_EQ(result, 40);
    EXPECT_TRUE(spooler.SentAfterOptions().empty()) << text;
  }
}

TEST_F(MagWrite, TextTooLongForTheCommandBufferIsRefusedNotCut) {
  const std::string longest(1013, '7');  // "\e&B 2 " + text + "\r" fills 1020 bytes
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 2, nullptr, longest.c_str(), nullptr, &result), 1);
  // The two entries are the record and the encode command. The size is asserted because the next
  // line indexes the list.
  ASSERT_EQ(spooler.SentAfterOptions().size(), 2u);
  EXPECT_EQ(spooler.SentAfterOptions()[0], "\033&B 2 " + longest + "\r");

  spooler.sent.clear();
  // With the 6 bytes in front and the carriage return, 1100 digits would make a command of 1107
  // bytes. The call fails with the same code as a bad character, and no shortened record goes out.
  const std::string tooLong(1100, '7');
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 2, nullptr, tooLong.c_str(), nullptr, &result), 0);
  EXPECT_EQ(result, 40);
  EXPECT_TRUE(spooler.SentAfterOptions().empty());
}

TEST_F(MagWrite, PrinterErrorOnARecordStopsBeforeTheEncodeCommand) {
  // An answer is a spooler error code and the text that came back. The code is 0 here, so the
  // failure is recognised from the text alone and gives 41, not the 63 of a spooler error. Mask 3
  // also selects track 2, whose record is not sent either.
  spooler.answers["\033&B 1 ABC\r"] = {0, "MAG_ENCODER_WRITE"};
  EXPECT_EQ(KRTPRNWriteMag(handle, kSeriesA, 3, "ABC", "123", nullptr, &result), 0);
  EXPECT_EQ(result, 41);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&B 1 ABC\r"}));
}

// Both 4 and 3 produce a record for track 3. Every call ends with its own encode command, so three
// calls give three record and command pairs.
TEST_F(MagWrite, ByTrackMapsFourToTheThirdTrackAndRefusesOthersBeforeAnyQuery) {
  EXPECT_EQ(KRTPRNWriteMagByTrk(handle, kSeriesA, 4, "55", &result), 1);
  EXPECT_EQ(KRTPRNWriteMagByTrk(handle, kSeriesA, 3, "66", &result), 1);
  EXPECT_EQ(KRTPRNWriteMagByTrk(handle, kSeriesA, 1, "AB", &result), 1);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&B 3 55\r", "\033&E*\r", "\033&B 3 66\r",
                                              "\033&E*\r", "\033&B 1 AB\r", "\033&E*\r"}));
  for (int track : {0, 5, -1}) {
    spooler.sent.clear();
    EXPECT_EQ(KRTPRNWriteMagByTrk(handle, kSeriesA, track, "55", &result), 0);
    EXPECT_EQ(result, 64);
    // The full list is checked, not the part after the options: a bad track number is refused
    // before even the options query goes out.
    EXPECT_TRUE(spooler.sent.empty());
  }
}

using MagRead = PrinterFakes;

// Mask 5 is 1 + 4, so track 2 is not selected and its buffer and length may be null.
TEST_F(MagRead, CopiesEachSelectedTracksAnswerBytes) {
  spooler.answers["\033&L 1\r"] = {0, "ABC"};
  // The answer holds a zero byte, so its length of 4 is given explicitly; otherwise the string
  // would end after "12". The literal is split to keep the 3 out of the octal escape. All four
  // bytes must be copied and counted.
  spooler.answers["\033&L 3\r"] = {0, std::string("12\0" "3", 4)};
  char t1[1024] = {};
  char t3[1024] = {};
  unsigned l1 = 0, l3 = 0;
  EXPECT_EQ(KRTPRNReadMag(handle, kSeriesA, 5, t1, &l1, nullptr, nullptr, t3, &l3, &result), 1);
  EXPECT_EQ(std::string(t1, l1), "ABC");
  EXPECT_EQ(std::string(t3, l3), std::string("12\0" "3", 4));
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&L 1\r", "\033&L 3\r"}));
}

// Tracks are read in order and each is stored as soon as it is read. The blank second track ends
// the call, so track 1 keeps its result, track 2's buffer and length stay as they were, and track
// 3 is never asked for.
TEST_F(MagRead, BlankTrackGives51AndKeepsEarlierTracks) {
  spooler.answers["\033&L 1\r"] = {0, "ABC"};
  spooler.answers["\033&L 2\r"] = {0, "BLANK TRACK"};
  char t1[1024] = {}, t2[1024] = "untouched", t3[1024] = {};
  unsigned l1 = 0, l2 = 77, l3 = 77;
  EXPECT_EQ(KRTPRNReadMag(handle, kSeriesA, 7, t1, &l1, t2, &l2, t3, &l3, &result), 0);
  EXPECT_EQ(result, 51);
  EXPECT_EQ(std::string(t1, l1), "ABC");
  EXPECT_STREQ(t2, "untouched");
  EXPECT_EQ(l2, 77u);
  EXPECT_EQ(l3, 77u);
  EXPECT_EQ(spooler.SentAfterOptions(), (Sent{"\033&L 1\r", "\033&L 2\r"}));
}

TEST_F(MagRead, SpoolerFailureGives63) {
  // A nonzero first value stands for a failure of the spooler itself, whatever the text. The
  // length must keep its old 5.
  spooler.answers["\033&L 2\r"] = {1167, ""};
  char t2[1024] = {};
  unsigned l2 = 5;
  EXPECT_EQ(KRTPRNReadMagByTrk(handle, kSeriesA, 2, t2, &l2, &result), 0);
  EXPECT_EQ(result, 63);
  EXPECT_EQ(l2, 5u);
}

// The mapping is the same as for writing: 4 means the third track, while 0 and 5 give 64 before
// the options query.
TEST_F(MagRead, ByTrackFourReadsTheThirdTrackAndBadNumbersSendNothing) {
  spooler.answers["\033&L 3\r"] = {0, "999"};
  char buffer[1024] = {};
  unsigned length = 0;
  EXPECT_EQ(KRTPRNReadMagByTrk(handle, kSeriesA, 4, buffer, &length, &result), 1);
  EXPECT_EQ(std::string(buffer, length), "999");
  for (int track : {0, 5}) {
    spooler.sent.clear();
    EXPECT_EQ(KRTPRNReadMagByTrk(handle, kSeriesA, track, buffer, &length, &result), 0);
    EXPECT_EQ(result, 64);
    EXPECT_TRUE(spooler.sent.empty());
  }
}

using MagEncoder = PrinterFakes;

TEST_F(MagEncoder, SettingsCheckTheirRangesAfterTheEncoderCheck) {
  struct Case {
    std::function<int(int*)> call;
    int code;
    std::string command;  // empty: nothing after the options query
  };
  // A local copy lets each lambda capture the handle by value instead of capturing the fixture.
  void* h = handle;
  const std::vector<Case> cases = {
      {[h](int* r) { return KRTPRNSetTrkDensity(h, 0, 2, 75, r); }, 0, "\033&D 2 75\r"},
      {[h](int* r) { return KRTPRNSetTrkDensity(h, 0, 3, 210, r); }, 0, "\033&D 3 210\r"},
      {[h](int* r) { return KRTPRNSetTrkDensity(h, 0, 2, 100, r); }, 10, ""},
      {[h](int* r) { return KRTPRNSetTrkDensity(h, 0, 4, 75, r); }, 10, ""},
      {[h](int* r) { return KRTPRNSetEncodingDir(h, 0, 1, r); }, 0, "\033&W 1\r"},
      {[h](int* r) { return KRTPRNSetEncodingDir(h, 0, 2, r); }, 10, ""},
      {[h](int* r) { return KRTPRNSetEncoderCoercivity(h, 0, 0, r); }, 0, "\033&C 0\r"},
      {[h](int* r) { return KRTPRNSetEncoderCoercivity(h, 0, -1, r); }, 10, ""},
      {[h](int* r) { return KRTPRNSetMagEncodingStd(h, 0, 1, r); }, 0, "\033&N 1\r"},
      {[h](int* r) { return KRTPRNSetMagEncodingStd(h, 0, 3, r); }, 10, ""},
      {[h](int* r) { return KRTPRNResetMagEncoder(h, 0, r); }, 0, "\033&R\r"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    spooler.sent.clear();
    EXPECT_EQ(cases[i].call(&result), cases[i].code == 0 ? 1 : 0) << i;
    EXPECT_EQ(result, cases[i].code) << i;
    // The options query is there even for a refused value, which shows that the encoder check runs
    // before the range check. On a printer without an encoder, a bad value would therefore give
    // 45, not 10.
    EXPECT_EQ(spooler.sent.front(), "\033V\r") << i;
    // An empty command must become an empty list; a list holding one empty string would not
    // compare equal to it.
    EXPECT_EQ(spooler.SentAfterOptions(),
              cases[i].command.empty() ? Sent{} : Sent{cases[i].command}) << i;
  }
}

// The answer "303 DUPLEX" contains no letter M, so each call stops with 45 after the options
// query. Reads may share one buffer and length here because nothing is copied.
TEST_F(MagEncoder, OptionsWithoutMStopEveryEncoderExportButThePassThrough) {
  spooler.answers["\033V\r"] = {0, "303 DUPLEX"};
  void* h = handle;
  char buffer[1024];
  unsigned length = 0;
  const std::vector<std::function<int(int*)>> calls = {
      [h](int* r) { return KRTPRNSetEncodingDir(h, 0, 0, r); },
      [h](int* r) { return KRTPRNSetTrkDensity(h, 0, 1, 75, r); },
      [h](int* r) { return KRTPRNResetMagEncoder(h, 0, r); },
      [h](int* r) { return KRTPRNSetEncoderCoercivity(h, 0, 1, r); },
      [h](int* r) { return KRTPRNSetMagEncodingStd(h, 0, 0, r); },
      [&](int* r) { return KRTPRNReadMag(h, 0, 7, buffer, &length, buffer, &length, buffer, &length, r); },
      [&](int* r) { return KRTPRNReadMagByTrk(h, 0, 1, buffer, &length, r); },
      [h](int* r) { return KRTPRNWriteMag(h, 0, 7, "A", "1", "2", r); },
      [h](int* r) { return KRTPRNWriteMagByTrk(h, 0, 2, "1", r); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    spooler.sent.clear();
    EXPECT_EQ(calls[i](&result), 0) << i;
    EXPECT_EQ(result, 45) << i;
    EXPECT_EQ(spooler.sent, (Sent{"\033V\r"})) << i;
  }
  void* const dc = reinterpret_cast<void*>(0xDC);
  // The pass-through write does not ask for the options, so it succeeds with the same answer still
  // in place.
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 4, nullptr, nullptr, "123", &result), 1);
}

// A failed options query does not block the call: only options that were read and lack the M do.
// The reset command follows and the call succeeds.
TEST_F(MagEncoder, UnreadableOptionsCountAsAnEncoder) {
  spooler.answers["\033V\r"] = {5, ""};
  EXPECT_EQ(KRTPRNResetMagEncoder(handle, 0, &result), 1);
  EXPECT_EQ(spooler.sent, (Sent{"\033V\r", "\033&R\r"}));
}

using MagPassThru = PrinterFakes;

// Mask 4 selects the third track. The drawn text starts with ~C0 where the spooler record has the
// escape byte, and it has no carriage return at the end. Each selected track is a separate drawing
// at 0, 0, in track order, and no encode command follows.
TEST_F(MagPassThru, DrawsEachTrackAtTheOriginWithoutAnyQuery) {
  void* const dc = reinterpret_cast<void*>(0xDC);
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 4, nullptr, nullptr, "12345", &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(deviceContext.drawn, (std::vector<DrawnText>{{dc, 0, 0, u"~C0&B 3 12345"}}));

  deviceContext.drawn.clear();
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 7, "AB", "1=2", "3", &result), 1);
  EXPECT_EQ(deviceContext.drawn,
            (std::vector<DrawnText>{{dc, 0, 0, u"~C0&B 1 AB"}, {dc, 0, 0, u"~C0&B 2 1=2"},
                                    {dc, 0, 0, u"~C0&B 3 3"}}));
  EXPECT_TRUE(spooler.sent.empty());
}

TEST_F(MagPassThru, NothingDrawnOrDrawingFailedGives63) {
  void* const dc = reinterpret_cast<void*>(0xDC);
  // Track 3 is selected but its text is null, and the text given for track 1 is not selected.
  // Nothing is left to draw, which counts as a failure.
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 4, "ABC", nullptr, nullptr, &result), 0);
  EXPECT_EQ(result, 63);
  EXPECT_TRUE(deviceContext.drawn.empty());

  deviceContext.fails = true;
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 1, "ABC", nullptr, nullptr, &result), 0);
  EXPECT_EQ(result, 63);
}

// Texts are checked one at a time, as in the spooler write. Track 1 is already drawn when the
// colon in track 2 is refused, and the good text for track 3 is not reached.
TEST_F(MagPassThru, RefusedTextStopsWithNothingMoreDrawn) {
  void* const dc = reinterpret_cast<void*>(0xDC);
  EXPECT_EQ(KRTPRNWriteMagPassThru(dc, 0, 7, "AB", "1:2", "3", &result), 0);
  EXPECT_EQ(result, 40);
  EXPECT_EQ(deviceContext.drawn, (std::vector<DrawnText>{{dc, 0, 0, u"~C0&B 1 AB"}}));
}

}  // namespace
}  // namespace printermag_test
