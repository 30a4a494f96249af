// The printer command set. Each export checks its arguments, then sends one command.
#include "KRTPrinter.h"
#include "printer/commands/command_set.h"
#include "printer/session/printer_types.h"

namespace {
using namespace printer;

// Carries a command that takes no number. The lambda captures by reference, so it has to run
// before this function returns. The printer type goes on to SendFixed, while Ranged and Choice
// below drop it.
int Fixed(void* handle, int type, int* result, FixedCommand command) {
  return ExportCall(result, code::kNoAnswer, [&] { return SendFixed(handle, type, command); });
}

// Carries a command with one integer. The value reaches SendRanged unchanged, and nothing in this
// file limits it. Note the order: value comes before result here but after the command in
// SendRanged, and a swap of two ints would compile silently.
int Ranged(void* handle, int value, int* result, RangedCommand command) {
  return ExportCall(result, code::kNoAnswer, [&] { return SendRanged(handle, command, value); });
}

// Same shape as Ranged, for commands whose integer picks a variant. The separate enum type keeps a
// RangedCommand from being passed here by mistake.
int Choice(void* handle, int value, int* result, ChoiceCommand command) {
  return ExportCall(result, code::kNoAnswer, [&] { return SendChoice(handle, command, value); });
}

// Keeps only the code of the SendResult, so any reply bytes are dropped. Because it returns
// std::int32_t, the lambdas below can mix it with plain code constants. A lambda without a
// declared return type needs the same type from each of its returns.
std::int32_t Send(void* handle, std::string_view templ, std::initializer_list<FormatArg> args = {}) {
  return SendCommand(handle, templ, args).code;
}

// Widens to 64 bits so that integers enter the FormatArg list as std::int64_t; the templates still
// write them with %d.
std::int64_t N(int value) { return value; }

// The type check comes first, so for any type but kPrinterTypeA3 nothing is sent and the caller
// gets kNotForType. The type is the caller's own value and is not compared with the handle. Axis 0
// is X and 1 is Y, as the two wrappers further down pass them.
std::int32_t SideBOffset(void* handle, int type, int axis, int offset) {
  if (type != kPrinterTypeA3) return code::kNotForType;
  return StartOffsetCommand(handle, Side::B, axis, offset);
}

}  // namespace

// Image buffers and panel printing

extern "C" int STATION_CALL KRTPRNClrMonoImgBuf(void* handle, int, int flag, int* result) {
  // A nonzero flag selects the command with the v prefix, as it does for text and boxes below. The
  // unnamed int is the slot where callers pass the printer type. It is unused but has to stay,
  // because the parameter list is the binary contract of the export.
  return ExportCall(result, code::kNoAnswer,
                    [&] { return Send(handle, flag != 0 ? "\033vF\r" : "\033F\r"); });
}
// A second exported name for the call above, with the same flag meaning. It clears no more than
// that one does.
extern "C" int STATION_CALL KRTPRNClrMonoImgBufs(void* handle, int type, int flag, int* result) {
  return KRTPRNClrMonoImgBuf(handle, type, flag, result);
}
extern "C" int STATION_CALL KRTPRNPrintMonoImgBufEx(void* handle, int, int panel, int* result) {
  return Choice(handle, panel, result, ChoiceCommand::PrintMonoImgBufEx);
}
extern "C" int STATION_CALL KRTPRNPrintMonoImgBuf(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::PrintMonoImgBuf);
}
// Sends the same command as KRTPRNPrintMonoImgBuf, so a change to that FixedCommand entry changes
// both exports.
extern "C" int STATION_CALL KRTPRNPrintMonoPanel(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::PrintMonoImgBuf);
}
extern "C" int STATION_CALL KRTPRNClrColorImgBufs(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ClrColorImgBufs);
}
extern "C" int STATION_CALL KRTPRNClrColorImgBuf(void* handle, int, int panel, int* result) {
  return Ranged(handle, panel, result, RangedCommand::ClrColorImgBuf);
}
// Shares RangedCommand::ClrColorImgBuf with the export above, so both accept and refuse the same
// panel values.
extern "C" int STATION_CALL KRTPRNClrSpecifiedBmp(void* handle, int, int panel, int* result) {
  return Ranged(handle, panel, result, RangedCommand::ClrColorImgBuf);
}
extern "C" int STATION_CALL KRTPRNPrintColorImgBuf(void* handle, int, int panel, int* result) {
  // Panel 3 has a command of its own with a fixed argument. Any other value goes out unchecked in
  // the IS form: panel 2 sends ESC, "IS 2" and a carriage return, while panel 3 sends "I 10"
  // instead.
  return ExportCall(result, code::kNoAnswer, [&] {
    return panel == 3 ? Send(handle, "\033I 10\r") : Send(handle, "\033IS %d\r", {N(panel)});
  });
}
// Delegates to the export above, so panel 3 gets its special command here too.
extern "C" int STATION_CALL KRTPRNPrintCardPanel(void* handle, int type, int panel, int* result) {
  return KRTPRNPrintColorImgBuf(handle, type, panel, result);
}
extern "C" int STATION_CALL KRTPRNPrintVarnishEx(void* handle, int, int mode, int* result) {
  return Choice(handle, mode, result, ChoiceCommand::PrintVarnishEx);
}
extern "C" int STATION_CALL KRTPRNPrintVarnish(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::PrintVarnish);
}
// Same command as KRTPRNPrintVarnish. Only KRTPRNPrintVarnishEx lets the caller pick a mode.
extern "C" int STATION_CALL KRTPRNPrintClearVarnish(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::PrintVarnish);
}
extern "C" int STATION_CALL KRTPRNPrintHologramOverlay(void* handle, int, int mode, int* result) {
  // Mode 0 sends the bare command without a number, and 1 and 10 are appended as given. Mode 10
  // sends "IH 10" after the escape byte, while mode 5 returns kBadArgument and sends nothing.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (mode == 0) return Send(handle, "\033IH\r");
    if (mode == 1 || mode == 10) return Send(handle, "\033IH %d\r", {N(mode)});
    return code::kBadArgument;
  });
}

// Card movement

extern "C" int STATION_CALL KRTPRNMovePrintReady(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::MovePrintReady);
}
extern "C" int STATION_CALL KRTPRNReversePrintReady(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ReversePrintReady);
}
extern "C" int STATION_CALL KRTPRNEjectCard(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::EjectCard);
}
extern "C" int STATION_CALL KRTPRNFlipCard(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::FlipCard);
}
// The forward and backward moves are two separate ranged commands, so the direction lies in the
// export that is called and not in a sign handled here.
extern "C" int STATION_CALL KRTPRNMoveCardFwd(void* handle, int, int steps, int* result) {
  return Ranged(handle, steps, result, RangedCommand::MoveCardFwd);
}
extern "C" int STATION_CALL KRTPRNMoveCardBkwd(void* handle, int, int steps, int* result) {
  return Ranged(handle, steps, result, RangedCommand::MoveCardBkwd);
}
// Unlike the two exports above, this one bypasses the ranged commands and leaves the choice of
// command to MoveCardCommand, which gets steps as the caller gave it.
extern "C" int STATION_CALL KRTPRNMoveCard(void* handle, int, int steps, int* result) {
  return ExportCall(result, code::kNoAnswer, [&] { return MoveCardCommand(handle, steps); });
}
extern "C" int STATION_CALL KRTPRNClrMediaPath(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ClrMediaPath);
}

// Text, box and barcode drawing: the integers are positional and go out unchecked.

extern "C" int STATION_CALL KRTPRNWriteTextEx(void* handle, int, int p1, int p2, int p3, int p4,
                                              int p5, int p6, int p7, const char* text, int flag,
                                              int* result) {
  // The null check must precede the Send, since the text pointer becomes a %s argument. Both
  // templates take seven integers and then the text, so one argument list serves either. Adding a
  // placeholder means changing both strings and the list together.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (text == nullptr) return code::kBadArgument;
    return Send(handle,
                flag != 0 ? "\033vT %d %d %d %d %d %d %d %s\r" : "\033T %d %d %d %d %d %d %d %s\r",
                {N(p1), N(p2), N(p3), N(p4), N(p5), N(p6), N(p7), text});
  });
}
// Short form of the call above. The fifth integer does not keep its place: q5 becomes p6, p5 is
// fixed at 0, p7 at 1 and the flag at 0. For 10, 20, 0, 30, 1 and the text Hi, the command is "T
// 10 20 0 30 0 1 1 Hi" between the escape byte and the carriage return.
extern "C" int STATION_CALL KRTPRNWriteText(void* handle, int type, int q1, int q2, int q3, int q4,
                                            int q5, const char* text, int* result) {
  return KRTPRNWriteTextEx(handle, type, q1, q2, q3, q4, 0, q5, 1, text, 0, result);
}
extern "C" int STATION_CALL KRTPRNWriteBoxEx(void* handle, int, int p1, int p2, int p3, int p4,
                                             int p5, int p6, int flag, int* result) {
  // There is no pointer to check here, so the command goes out for any integers. As with the text
  // command, both templates must keep the same six placeholders.
  return ExportCall(result, code::kNoAnswer, [&] {
    return Send(handle, flag != 0 ? "\033vC %d %d %d %d %d %d\r" : "\033C %d %d %d %d %d %d\r",
                {N(p1), N(p2), N(p3), N(p4), N(p5), N(p6)});
  });
}
// Here q1 to q5 keep their places, and p6 is fixed at 1 and the flag at 0. The values 1, 2, 3, 4,
// 5 therefore send "C 1 2 3 4 5 1", without the v prefix.
extern "C" int STATION_CALL KRTPRNWriteBox(void* handle, int type, int q1, int q2, int q3, int q4,
                                           int q5, int* result) {
  return KRTPRNWriteBoxEx(handle, type, q1, q2, q3, q4, q5, 1, 0, result);
}
extern "C" int STATION_CALL KRTPRNWriteBarCode(void* handle, int, int p1, int p2, int p3, int p4,
                                               int p5, int p6, int p7, int p8, const char* data,
                                               int* result) {
  // Eight integers precede the data, and there is no flagged variant. The data is inserted as it
  // stands through %s, so it must suit the chosen barcode.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (data == nullptr) return code::kBadArgument;
    return Send(handle, "\033B %d %d %d %d %d %d %d %d %s\r",
                {N(p1), N(p2), N(p3), N(p4), N(p5), N(p6), N(p7), N(p8), data});
  });
}

// Print settings

extern "C" int STATION_CALL KRTPRNSetColorContrast(void* handle, int, int panel, int level, int* result) {
  // Level runs from 0 to 10, both ends included; 11 returns kBadArgument before anything is sent.
  // The panel number is passed through as given.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (level < 0 || level > 10) return code::kBadArgument;
    return Send(handle, "\033+$C %d %d\r", {N(panel), N(level)});
  });
}
extern "C" int STATION_CALL KRTPRNSetContrastIntensityLvl(void* handle, int, int panel, int level,
                                                          int* result) {
  // Here the panel is limited too, to 0 to 3, along with level 0 to 10. One value out of range is
  // enough to refuse the call before anything is sent.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (panel < 0 || panel > 3 || level < 0 || level > 10) return code::kBadArgument;
    return Send(handle, "\033+$L %d %d\r", {N(panel), N(level)});
  });
}
extern "C" int STATION_CALL KRTPRNSetHologramIntensity(void* handle, int, int level, int* result) {
  return Ranged(handle, level, result, RangedCommand::SetHologramIntensity);
}
extern "C" int STATION_CALL KRTPRNSetMonoIntensity(void* handle, int, int level, int* result) {
  return Ranged(handle, level, result, RangedCommand::SetMonoIntensity);
}
extern "C" int STATION_CALL KRTPRNSetEndOfPrint(void* handle, int, int value, int* result) {
  return Ranged(handle, value, result, RangedCommand::SetEndOfPrint);
}
extern "C" int STATION_CALL KRTPRNSetCardFeedingMode(void* handle, int, int mode, int* result) {
  return Ranged(handle, mode, result, RangedCommand::SetCardFeedingMode);
}
extern "C" int STATION_CALL KRTPRNSetPrintHeadResistance(void* handle, int, int value, int* result) {
  return Ranged(handle, value, result, RangedCommand::SetPrintHeadResistance);
}

// Print offsets

extern "C" int STATION_CALL KRTPRNSetStartPrintXOffset(void* handle, int, int offset, int* result) {
  // Axis 0 is X and axis 1, in the next export, is Y. The front side takes no printer type and so
  // has no model check here, unlike side B.
  return ExportCall(result, code::kNoAnswer,
                    [&] { return StartOffsetCommand(handle, Side::Front, 0, offset); });
}
extern "C" int STATION_CALL KRTPRNSetStartPrintYOffset(void* handle, int, int offset, int* result) {
  return ExportCall(result, code::kNoAnswer,
                    [&] { return StartOffsetCommand(handle, Side::Front, 1, offset); });
}
// The type parameter is in use here: SideBOffset refuses any other than kPrinterTypeA3. The X and
// Y exports below only fill in the axis, so that rule holds for them as well.
extern "C" int STATION_CALL KRTPRNSetStartPrintSideBOffset(void* handle, int type, int axis, int offset,
                                                           int* result) {
  return ExportCall(result, code::kNoAnswer, [&] { return SideBOffset(handle, type, axis, offset); });
}
extern "C" int STATION_CALL KRTPRNSetStartPrintSideBXOffset(void* handle, int type, int offset,
                                                            int* result) {
  return KRTPRNSetStartPrintSideBOffset(handle, type, 0, offset, result);
}
extern "C" int STATION_CALL KRTPRNSetStartPrintSideBYOffset(void* handle, int type, int offset,
                                                            int* result) {
  return KRTPRNSetStartPrintSideBOffset(handle, type, 1, offset, result);
}
// Relative offsets hand the type on to RelativeOffsetCommand and name no side, unlike the start
// offsets above.
extern "C" int STATION_CALL KRTPRNSetRelativeXOffset(void* handle, int type, int offset, int* result) {
  return ExportCall(result, code::kNoAnswer,
                    [&] { return RelativeOffsetCommand(handle, type, 0, offset); });
}
extern "C" int STATION_CALL KRTPRNSetRelativeYOffset(void* handle, int type, int offset, int* result) {
  return ExportCall(result, code::kNoAnswer,
                    [&] { return RelativeOffsetCommand(handle, type, 1, offset); });
}

// Dual-sided printing, print files, test card, maintenance

extern "C" int STATION_CALL KRTPRNSetDualSided(void* handle, int type, int mode, int* result) {
  // Type and mode both go on unchecked, so SetDualSidedMode decides what a model accepts.
  return ExportCall(result, code::kNoAnswer, [&] { return SetDualSidedMode(handle, type, mode); });
}
extern "C" int STATION_CALL KRTPRNPrintPrnFile(void* handle, int type, const char* fileName,
                                               int* result) {
  // The type affects only the prefix: for card.prn a SeriesA printer gets "sendfile:card.prn" and
  // the others "PrintFile:card.prn". The name is not opened or looked up here, so kBadArgument for
  // a null pointer says nothing about whether the file exists.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (fileName == nullptr) return code::kBadArgument;
    // The whole value name is the file command: no escape byte, no carriage return.
    return Send(handle, IsFamily(type, Family::SeriesA) ? "sendfile:%s" : "PrintFile:%s", {fileName});
  });
}
extern "C" int STATION_CALL KRTPRNPrintTestCard(void* handle, int, int kind, int* result) {
  return Choice(handle, kind, result, ChoiceCommand::PrintTestCard);
}
extern "C" int STATION_CALL KRTPRNResync(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::Resync);
}
extern "C" int STATION_CALL KRTPRNResetPrinter(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ResetPrinter);
}
extern "C" int STATION_CALL KRTPRNSelfAdj(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::SelfAdj);
}
extern "C" int STATION_CALL KRTPRNImmediateParamSave(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ImmediateParamSave);
}
extern "C" int STATION_CALL KRTPRNClrErrStatusLn(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::ClrErrStatusLn);
}
extern "C" int STATION_CALL KRTPRNStartCleaningSeq(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::StartCleaningSeq);
}
// Sends the same command as KRTPRNStartCleaningSeq; the two exports differ in name only.
extern "C" int STATION_CALL KRTPRNStartCleaningCardSeq(void* handle, int type, int* result) {
  return Fixed(handle, type, result, FixedCommand::StartCleaningSeq);
}
