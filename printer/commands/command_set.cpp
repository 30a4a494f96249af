/*
 * Builds the printer's escape commands and sends them through SendCommand, whose code is passed
 * back to the caller. Commands that differ only in text, range or permitted values are looked up
 * by id in constant tables; offsets and card moves choose their template in code. Arguments are
 * checked before anything is sent, so a refused call leaves the printer untouched. No state is
 * kept between calls.
 */
#include "printer/commands/command_set.h"

#include <array>
#include <limits>
#include <string_view>

#include "printer/session/printer_types.h"

namespace printer {
namespace {

struct FixedRow {
  FixedCommand id;
  std::string_view text;
};

// Rows are found by id, so their order is free, but the array size must match the number of rows.
// An octal escape ends after three digits, so letters such as the C of CLEAN may follow directly;
// a hexadecimal escape would absorb them.
constexpr std::array<FixedRow, 14> kFixedCommands{{
    {FixedCommand::PrintMonoImgBuf, "\033I\r"},
    {FixedCommand::ClrColorImgBufs, "\033$F\r"},
    {FixedCommand::PrintVarnish, "\033IV\r"},
    {FixedCommand::MovePrintReady, "\033MI\r"},
    {FixedCommand::ReversePrintReady, "\033MIB\r"},
    {FixedCommand::EjectCard, "\033ME\r"},
    {FixedCommand::FlipCard, "\033MF\r"},
    {FixedCommand::ClrMediaPath, "\033MC\r"},
    {FixedCommand::Resync, "\033!Z\r"},
    {FixedCommand::ResetPrinter, "\033R\r"},
    {FixedCommand::SelfAdj, "\033!SA\r"},
    {FixedCommand::ImmediateParamSave, "\033SDATA\r"},
    {FixedCommand::ClrErrStatusLn, "\033.\r"},
    {FixedCommand::StartCleaningSeq, "\033CLEAN\r"},
}};

// As the lower bound, together with kMax above, this admits every 32-bit value, so the range check
// in SendRanged cannot fail for such a row.
constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct RangedRow {
  RangedCommand id;
  std::string_view templ;
  std::int32_t low, high;
};

constexpr std::array<RangedRow, 8> kRangedCommands{{
    {RangedCommand::ClrColorImgBuf, "\033$FP %d\r", 0, 3},
    {RangedCommand::MoveCardFwd, "\033MM %d\r", 1, kMax},
    {RangedCommand::MoveCardBkwd, "\033MM %d 1\r", 1, kMax},
    {RangedCommand::SetHologramIntensity, "\033+CH %d\r", 0, 10},
    {RangedCommand::SetMonoIntensity, "\033+C %d\r", 0, 10},
    {RangedCommand::SetEndOfPrint, "\033+EC %d\r", kAny, kMax},
    {RangedCommand::SetCardFeedingMode, "\033ATM %d\r", 0, 1},
    {RangedCommand::SetPrintHeadResistance, "\033!R %d\r", kAny, kMax},
}};

struct ChoiceRow {
  ChoiceCommand id;
  std::array<std::int32_t, 5> values;  // 0 marks unused places; 0 is never a choice here
  std::string_view with;               // for one of the values
  std::string_view bare;               // for any other value
};

// The shorter lists are filled up with zeros: {10, 20, 30} is stored as 10, 20, 30, 0, 0.
constexpr std::array<ChoiceRow, 3> kChoiceCommands{{
    {ChoiceCommand::PrintMonoImgBufEx, {10, 20, 30}, "\033I %d\r", "\033I\r"},
    {ChoiceCommand::PrintVarnishEx, {1, 10, 11, 30, 31}, "\033IV %d\r", "\033IV\r"},
    {ChoiceCommand::PrintTestCard, {1, 2, 3}, "\033A %d\r", "\033A\r"},
}};

template <typename Table, typename Id>
const auto& Row(const Table& table, Id id) {
  for (const auto& row : table)
    if (row.id == id) return row;
  return table.front();  // unreachable: every id has its row
}

}  // namespace

std::int32_t SendFixed(PrinterHandle handle, std::int32_t type, FixedCommand command) {
  // The printer type matters for this command alone; the others go out whatever the type is.
  if (command == FixedCommand::FlipCard && !IsDualSided(type)) return code::kNotForType;
  return SendCommand(handle, Row(kFixedCommands, command).text).code;
}

std::int32_t SendRanged(PrinterHandle handle, RangedCommand command, std::int32_t value) {
  const RangedRow& row = Row(kRangedCommands, command);
  // Both bounds are inclusive: SetMonoIntensity accepts 10 and refuses 11.
  if (value < row.low || value > row.high) return code::kBadArgument;
  return SendCommand(handle, row.templ, {std::int64_t{value}}).code;
}

std::int32_t SendChoice(PrinterHandle handle, ChoiceCommand command, std::int32_t value) {
  const ChoiceRow& row = Row(kChoiceCommands, command);
  // For PrintMonoImgBufEx, 20 selects the template with the number, while 25 falls through to the
  // bare command instead of being refused. The test against 0 keeps a value of 0 from matching the
  // filler.
  for (const std::int32_t choice : row.values)
    if (choice != 0 && choice == value) return SendCommand(handle, row.with, {std::int64_t{value}}).code;
  return SendCommand(handle, row.bare).code;
}

std::int32_t StartOffsetCommand(PrinterHandle handle, Side side, std::int32_t axis, std::int32_t offset) {
  // The axis is used as an array index below, so it must be known to be 0 or 1 by then. Side B
  // with axis 1 and offset 40 picks the +OYB template.
  if ((axis != 0 && axis != 1) || offset < 0 || offset > 100) return code::kBadArgument;
  static constexpr std::string_view kTemplates[2][2] = {
      {"\033+O %d\r", "\033+OY %d\r"},
      {"\033+OB %d\r", "\033+OYB %d\r"},
  };
  return SendCommand(handle, kTemplates[side == Side::B ? 1 : 0][axis], {std::int64_t{offset}}).code;
}

std::int32_t RelativeOffsetCommand(PrinterHandle handle, std::int32_t type, std::int32_t axis,
                                   std::int32_t offset) {
  if (!IsFamily(type, Family::SeriesB)) return code::kNotForType;
  if (axis != 0 && axis != 1) return code::kBadArgument;
  // Tested after the type and axis, so a zero offset with a bad axis is still an error rather than
  // a silent success.
  if (offset == 0) return code::kOk;
  const std::int64_t wide = offset;  // the magnitude of INT_MIN needs more than 32 bits
  const std::int64_t negative = wide < 0 ? 1 : 0;
  // An offset of -5 on axis 0 passes the pair 1 and 5, and an offset of 5 passes 0 and 5.
  return SendCommand(handle, axis == 0 ? "\033+RO %d %d\r" : "\033+ROY %d %d\r",
                     {negative, wide < 0 ? -wide : wide})
      .code;
}

std::int32_t MoveCardCommand(PrinterHandle handle, std::int32_t steps) {
  if (steps == 0) return code::kOk;
  // Widened before the sign is changed, because the negation of INT_MIN does not fit in 32 bits. A
  // value of -3 is sent as 3 with the trailing 1 that marks the backward form.
  const std::int64_t wide = steps;
  if (wide > 0) return SendCommand(handle, "\033MM %d\r", {wide}).code;
  return SendCommand(handle, "\033MM %d 1\r", {-wide}).code;
}

}  // namespace printer
