/*
 * Carries commands to the printer as spooler queries and turns the outcome into a result code.
 * SendCommand formats the text and passes its name to SendName, which runs CommandQuery and then
 * decodes the reply. CommandQuery removes the stored value after each query, before it looks at
 * the status, so failed queries are cleaned up too.
 */
#include "printer/session/transport.h"

#include <algorithm>

#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/utf16le.h"
#include "printer/session/backend.h"

namespace printer {
namespace {

constexpr const char* kPrintersKey = "System\\CurrentControlSet\\control\\Print\\Printers";

void LogName(const std::u16string& name) {
  if (!platform::TrafficLogging()) return;
  const auto bytes = platform::Utf16LeBytes(name);
  platform::DebugHex("printer query", bytes.data(), bytes.size());
}

}  // namespace

QueryResult CommandQuery(PrinterHandle handle, const std::u16string& name, std::uint32_t capacity) {
  LogName(name);
  std::vector<std::uint8_t> buffer(capacity, 0);
  std::uint32_t type = platform::kRegBinary;
  std::uint32_t needed = 0;
  QueryResult result;
  result.status = Spooler().QueryData(handle, name.c_str(), type, buffer.data(), capacity, needed);
  // This needs exactly the name just queried, since the name is also the key of the stored value.
  ClearCachedReply(handle, name);
  if (result.status != platform::kSpoolSuccess) {
    platform::DebugWrite("printer query failed, status " + std::to_string(result.status) + "\n");
    return result;
  }
  // The spooler may report more than was asked for: with needed 2000 and capacity 1024, 1024 bytes
  // remain.
  buffer.resize(std::min<std::size_t>(needed, capacity));
  result.reply = std::move(buffer);
  platform::DebugHex("printer reply", result.reply.data(), result.reply.size());
  return result;
}

// Walks from the printers key to the queue's own key and its driver data, closing each parent once
// the child is open. Any step that fails ends the walk quietly and leaves the value in place.
void ClearCachedReply(PrinterHandle handle, const std::u16string& name) {
  platform::PrinterInfo2 info;
  if (!Spooler().GetPrinterInfo2(handle, info)) return;
  auto printers = Registry().OpenLocalMachine(kPrintersKey);
  if (!printers) return;
  auto queue = printers->OpenSubKey(info.printerName);
  printers.reset();
  if (!queue) return;
  auto data = queue->OpenSubKey(u"PrinterDriverData");
  queue.reset();
  if (!data) return;
  data->DeleteValue(name);  // not checked: a value that stays only answers a later query
}

// The view points into the vector, so the reply must outlive it and stay unchanged.
std::string_view ReplyText(const std::vector<std::uint8_t>& reply) {
  const auto end = std::find(reply.begin(), reply.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(reply.data()),
          static_cast<std::size_t>(end - reply.begin())};
}

SendResult SendName(PrinterHandle handle, const std::u16string& name) {
  QueryResult query = CommandQuery(handle, name, kReplyBufferSize);
  SendResult result;
  if (query.status != platform::kSpoolSuccess) {
    result.code = code::kNoAnswer;
    return result;
  }
  // The code is worked out before the move below, while the reply still holds its bytes.
  result.code = ReplyErrorCode(ReplyText(query.reply));
  result.reply = std::move(query.reply);
  return result;
}

SendResult SendCommand(PrinterHandle handle, std::string_view templ,
                       std::initializer_list<FormatArg> args) {
  const auto command = CommandText::Format(templ, args);
  if (!command) return {code::kBadArgument, {}};
  return SendName(handle, command->StandardName());
}

}  // namespace printer
