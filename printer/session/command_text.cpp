/*
 * Turns a template and its arguments into command bytes, and bytes into the UTF-16 name of a
 * query. Format builds the text in a string and fills the fixed buffer only after every check has
 * passed. StandardName packs two bytes into a unit, ConvertedName one.
 */
#include "printer/session/command_text.h"

#include "platform/utf16le.h"

namespace printer {

std::optional<CommandText> CommandText::Format(std::string_view templ,
                                               std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i == templ.size()) return std::nullopt;
    const char kind = templ[i];
    if (kind == '%') {
      out += '%';
    } else if (kind == 'd') {
      if (next == args.end() || !std::holds_alternative<std::int64_t>(*next)) return std::nullopt;
      out += std::to_string(std::get<std::int64_t>(*next++));
    } else if (kind == 's') {
      if (next == args.end() || !std::holds_alternative<std::string_view>(*next)) return std::nullopt;
      // A %s argument is a C string: it ends at its first zero byte.
      const std::string_view text = std::get<std::string_view>(*next++);
      out += text.substr(0, text.find('\0'));
    } else {
      return std::nullopt;
    }
  }
  if (next != args.end()) return std::nullopt;
  // The name must end in a zero unit inside the buffer: ceil(n / 2) + 1 units fit.
  if ((out.size() + 1) / 2 + 1 > kCommandBufferSize / 2) return std::nullopt;
  // 1022 bytes are the most that get here: they need 511 + 1 = 512 units, while 1023 would need
  // 513.
  CommandText command;
  for (std::size_t i = 0; i < out.size(); ++i) command.bytes_[i] = static_cast<std::uint8_t>(out[i]);
  command.length_ = out.size();
  return command;
}

// ESC V CR is 1B 56 0D and becomes the units 0x561B and 0x000D; zero padding completes the odd
// last byte.
std::u16string CommandText::StandardName() const {
  return platform::Utf16LeUntilZero(bytes_.data(), bytes_.size());
}

std::optional<std::u16string> ConvertedName(std::string_view text) {
  if (text.size() > kCommandBufferSize - 1) return std::nullopt;
  std::u16string name;
  name.reserve(text.size());
  // Going through unsigned char keeps 0xE9 as 0x00E9 where plain char is signed.
  for (const char c : text) name += static_cast<char16_t>(static_cast<unsigned char>(c));
  return name;
}

}  // namespace printer
