// Session and generic send exports.
#include <string>

#include "KRTPrinter.h"
#include "platform/debug.h"
#include "printer/session/backend.h"
#include "printer/session/detection.h"
#include "printer/session/printer_types.h"
#include "printer/session/session.h"
#include "printer/session/transport.h"

namespace printer {
namespace {

// Opens the queue, proves that its driver information can be read, remembers its name and then
// detects the model. A failure after the open returns an error code but leaves the handle with the
// caller, who still has to close it with KRTCloseHandle. The printer type is written only when
// detection succeeds.
std::int32_t OpenAndDetect(void** handle, const char* name, int* printerType) {
  platform::DebugWrite("SCReader: GetHandle: pname is ");
  platform::DebugWrite(name);

  PrinterHandle opened = nullptr;
  if (!Spooler().OpenQueue(platform::AnsiToUtf16(name), platform::kPrinterAllAccess, opened))
    return code::kOpenFailed;
  *handle = opened;  // from here on the caller owns it, whatever follows
  platform::DebugWrite("\nGetHandle: opened printer\n");

  // Driver information at level 1: size first, then a buffer of that size rounded down to
  // a multiple of 4 plus 4. Only its readability counts.
  std::uint32_t needed = 0;
  // The return value is ignored because a call without a buffer serves only to fill in needed. A
  // size of 0 afterwards is the sign of failure.
  Spooler().GetDriverInfo1(opened, nullptr, 0, needed);
  if (needed == 0) return code::kDriverInfoFailed;
  // The result is always 1 to 4 bytes larger than needed: 10 gives 8 + 4 = 12, and 8 gives 12 as
  // well.
  std::vector<std::uint8_t> driverInfo((needed & ~3u) + 4, 0);
  if (!Spooler().GetDriverInfo1(opened, driverInfo.data(), static_cast<std::uint32_t>(driverInfo.size()),
                                needed))
    return code::kDriverInfoFailed;
  // Stored before detection, so KRTPRNGetPrinterStatus uses this queue even if the model turns out
  // to be unknown. A failed open or an unreadable driver leaves the earlier name in place.
  SetLastPrinterName(name);

  const Detection detection = DetectPrinterType(opened);
  if (detection.code != code::kOk) return detection.code;
  *printerType = detection.type;
  // A detected type may have no entry in the model table, hence the null check in the log line
  // below.
  const PrinterModel* model = FindModel(detection.type);
  platform::DebugWrite("SCReader: GetHandle: Setting PrinterType to " +
                       std::string(model != nullptr ? model->name : "?") + "\n");
  return code::kOk;
}

// Frames a caller's command for the standard encoding: escape byte in front unless it is
// there already, carriage return after.
std::optional<CommandText> FramedCommand(const char* command) {
  // An empty command is allowed: its first byte is the terminator, so it takes the second branch
  // and becomes an escape byte and a carriage return. A carriage return supplied by the caller is
  // not noticed and would be doubled.
  if (command[0] == '\033') return CommandText::Format("%s\r", {command});
  return CommandText::Format("\033%s\r", {command});
}

std::int32_t SendFramed(PrinterHandle handle, const char* command) {
  if (command == nullptr) return code::kBadArgument;
  const auto framed = FramedCommand(command);
  // Format yields no value when the framed text cannot be built, and that is reported as a bad
  // argument before anything is sent.
  if (!framed) return code::kBadArgument;
  return SendName(handle, framed->StandardName()).code;
}

}  // namespace
}  // namespace printer

using namespace printer;

// These pointers are tested outside ExportCall, since a null result leaves nowhere to put a code.
// The plain return of 0 is then the only sign, and no output is written.
extern "C" int STATION_CALL KRTGetHandle(void** handle, const char* printerName, int* printerType,
                                         int* result) {
  if (handle == nullptr || printerName == nullptr || printerType == nullptr || result == nullptr)
    return 0;
  return ExportCall(result, code::kOpenFailed,
                    [&] { return OpenAndDetect(handle, printerName, printerType); });
}

extern "C" int STATION_CALL KRTCloseHandle(void* handle, int* result) {
  return ExportCall(result, code::kCloseFailed, [&] {
    // A null handle gets its own code and never reaches the spooler, so it can be told apart from
    // a close that failed.
    if (handle == nullptr) return code::kNullHandle;
    return Spooler().CloseQueue(handle) ? code::kOk : code::kCloseFailed;
  });
}

extern "C" int STATION_CALL KRTPRNSendCmd(void* handle, int, const char* command, int* result) {
  return ExportCall(result, code::kNoAnswer, [&] { return SendFramed(handle, command); });
}

extern "C" int STATION_CALL KRTPRNSendCommand(void* handle, int printerType, const char* command,
                                              int* result) {
  return KRTPRNSendCmd(handle, printerType, command, result);
}

extern "C" int STATION_CALL KRTPRNSendCmdEx(void* handle, int printerType, const char* command,
                                            unsigned char* answer1024, unsigned int* answerLength,
                                            int* result) {
  // Works like KRTPRNSendCmd but also hands back the reply. The caller's buffer must hold the
  // whole reply, as its size is not passed. Buffer and length stay untouched on any error.
  return ExportCall(result, code::kNoAnswer, [&] {
    if (command == nullptr || answer1024 == nullptr || answerLength == nullptr)
      return code::kBadArgument;
    // SeriesC printers take the command as the caller wrote it, widened to UTF-16.
    std::optional<std::u16string> name;
    // The type given by the caller decides the form, so a wrong type sends the command in the
    // wrong one. For SeriesC no escape byte or carriage return is added; the caller must have
    // included what the printer needs.
    if (IsFamily(printerType, Family::SeriesC)) {
      name = ConvertedName(command);
    } else if (const auto framed = FramedCommand(command)) {
      name = framed->StandardName();
    }
    if (!name) return code::kBadArgument;
    const SendResult sent = SendName(handle, *name);
    if (sent.code != code::kOk) return sent.code;
    // The bytes are copied without a terminator, so answerLength is needed to find the end.
    std::copy(sent.reply.begin(), sent.reply.end(), answer1024);
    *answerLength = static_cast<unsigned int>(sent.reply.size());
    return code::kOk;
  });
}

extern "C" int STATION_CALL KRTPRNMultipleCmd(void* handle, int, int count, const char* commands,
                                              int* result) {
  return ExportCall(result, code::kNoAnswer, [&] {
    if (commands == nullptr) return code::kBadArgument;
    // The count is sent as given and is not compared with the commands: 2 and "X Y" send "M 2 X Y"
    // between the escape byte and the carriage return. The caller has to keep the two in step.
    return SendCommand(handle, "\033M %d %s\r", {std::int64_t{count}, commands}).code;
  });
}
