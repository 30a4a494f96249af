// The printer's command language as the export layer uses it: tables for the commands
// that differ only in their text and range, shared steps for the rest.
#pragma once

#include <cstdint>

#include "printer/session/transport.h"

namespace printer {

// Commands without arguments of their own.
enum class FixedCommand {
  PrintMonoImgBuf, ClrColorImgBufs, PrintVarnish, MovePrintReady, ReversePrintReady,
  EjectCard, FlipCard, ClrMediaPath, Resync, ResetPrinter, SelfAdj, ImmediateParamSave,
  ClrErrStatusLn, StartCleaningSeq,
};
std::int32_t SendFixed(PrinterHandle handle, std::int32_t type, FixedCommand command);

// Commands with one integer inside a range (the whole range of an int when unchecked).
enum class RangedCommand {
  ClrColorImgBuf, MoveCardFwd, MoveCardBkwd, SetHologramIntensity, SetMonoIntensity,
  SetEndOfPrint, SetCardFeedingMode, SetPrintHeadResistance,
};
std::int32_t SendRanged(PrinterHandle handle, RangedCommand command, std::int32_t value);

// Commands that carry their integer only for a few values and go out bare otherwise.
enum class ChoiceCommand { PrintMonoImgBufEx, PrintVarnishEx, PrintTestCard };
std::int32_t SendChoice(PrinterHandle handle, ChoiceCommand command, std::int32_t value);

enum class Side { Front, B };
// Axis 0 is X, 1 is Y; offsets 0 to 100.
std::int32_t StartOffsetCommand(PrinterHandle handle, Side side, std::int32_t axis, std::int32_t offset);
// SeriesB only; the sign goes out as a flag (1 = negative) before the magnitude.
std::int32_t RelativeOffsetCommand(PrinterHandle handle, std::int32_t type, std::int32_t axis,
                                   std::int32_t offset);

// Moves by a signed number of steps; 0 sends nothing.
std::int32_t MoveCardCommand(PrinterHandle handle, std::int32_t steps);

// The duplex word in the queue's default device mode (SetDualSided).
std::int32_t SetDualSidedMode(PrinterHandle handle, std::int32_t type, std::int32_t mode);

}  // namespace printer
