#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace cardstation {

Args ParseArgs(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& switches) {
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      args.positional.push_back(word);
    } else if (valued.count(word) && i + 1 < words.size()) {
      args.values[word] = words[++i];
    } else if (switches.count(word)) {
      args.flags.insert(word);
    } else {
      args.ok = false;
      args.error = valued.count(word) ? word + " needs a value" : "unknown option " + word;
    }
  }
  return args;
}

std::optional<Bytes> ParseHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2 || pair[0] == '+' || pair[0] == '-' || pair[0] == ' ') {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string Hex(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

std::optional<long> ParseInt(const std::string& text, long min, long max) {
  // Decimal, or hex after 0x: a leading zero never makes a number octal ("010" is ten).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const std::size_t first = !hex && !digits.empty() && digits[0] == '-' ? 1 : 0;
  if (digits.size() <= first) return std::nullopt;
  for (std::size_t i = first; i < digits.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(digits[i]);
    if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
  if (errno == ERANGE || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

bool WriteWholeFile(const std::string& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cardstation: cannot write %s\n", file.c_str());
  return static_cast<bool>(out);
}

std::optional<std::string> KnownResultText(int code, std::span<const KnownResult> known) {
  for (const KnownResult& entry : known) {
    if (entry.code == code) return std::to_string(code) + " (" + entry.text + ")";
  }
  return std::nullopt;
}

std::string ResultText(int code) {
  static constexpr KnownResult kKnown[] = {
      {16, "no reader found"},
      {17, "no answer from the reader within 3 s"},
      {22, "the answer belongs to another command"},
      {23, "the answer's checksum is wrong"},
      {24, "the answer's length check is wrong"},
      {48, "failure inside the exchange"},
      {92, "the reader is not open"},
      {93, "failure while opening the reader"},
      {94, "writing to the reader failed"},
      {95, "the answer's header is wrong"},
  };
  if (auto text = KnownResultText(code, kKnown)) return *text;
  if ((code >= 49 && code <= 67) || (code >= 124 && code <= 129)) {
    return std::to_string(code) + " (failure inside the library's operation)";
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d (reader status 0x%02X)", code, static_cast<unsigned>(code));
  return text;
}

int Failed(const std::string& what, int code, ResultTexts texts) {
  std::fprintf(stderr, "cardstation: %s failed: %s\n", what.c_str(), texts(code).c_str());
  return kExitFailed;
}

}  // namespace cardstation
