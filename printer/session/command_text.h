// The zero-filled 1024-byte command buffer and the one formatter that fills it. Templates
// are the library's own constants; a caller's text is only ever a %s argument.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace printer {

constexpr std::size_t kCommandBufferSize = 1024;

// One argument of a template: %d takes a number, %s a text.
using FormatArg = std::variant<std::int64_t, std::string_view>;

class CommandText {
 public:
  // Formats `templ` ("%d", "%s" and "%%" only) with `args` in order. Nullopt when the
  // arguments do not match the template or the result would not fit the buffer with a
  // terminating zero unit after it: such a command is refused, never shortened.
  static std::optional<CommandText> Format(std::string_view templ,
                                           std::initializer_list<FormatArg> args);

  std::string_view Text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), length_};
  }

  // The standard encoding: the buffer's bytes read as UTF-16 units (first byte in the low
  // half), up to the first unit that is zero.
  std::u16string StandardName() const;

 private:
  CommandText() = default;
  std::array<std::uint8_t, kCommandBufferSize> bytes_{};
  std::size_t length_ = 0;
};

// The converted encoding: each byte widened to the UTF-16 unit of the same value, nothing
// added. Nullopt for text longer than 1023 bytes.
std::optional<std::u16string> ConvertedName(std::string_view text);

}  // namespace printer
