/*
 * Turns the words of a command line into checked values, and values and result codes back into
 * text. ParseArgs sorts words into operands, valued options and switches; HexOption and
 * NumberOption then fetch one option and pass its text to ParseHexArg or ParseNumberArg, which add
 * an error sentence to the plain parsers ParseHex and ParseInt. A parser reports failure as
 * nullopt plus a filled `error`, and the command prints it, usually through UsageError. Whole-file
 * reading and writing, the response printer and the result texts stand beside these and share no
 * state with them.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace cardstation {

// Errors do not stop the loop: the remaining words are still sorted, so a caller can read
// `positional` even when `ok` is false. With several errors the last one is kept, and for a
// repeated option the last value.
Args ParseArgs(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& switches) {
  Args args;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      args.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t eq = word.find('=');
    // Without a '=' `eq` is npos and substr takes the whole word. The split is at the first '=',
    // so "--dir=a=b" gives the value "a=b", and "--dir=" gives an empty one.
    const std::string name = word.substr(0, eq);
    if (valued.count(name)) {
      if (eq != std::string::npos) {
        args.values[name] = word.substr(eq + 1);
      } else if (i + 1 < words.size()) {
        // The next word is taken as the value whatever it looks like, even if it starts with a
        // dash, and the increment keeps the loop from reading it again.
        args.values[name] = words[++i];
      } else {
        args.ok = false;
        args.error = name + " needs a value";
      }
    } else if (switches.count(name)) {
      if (eq != std::string::npos) {
        args.ok = false;
        args.error = name + " takes no value";
      } else {
        args.flags.insert(name);
      }
    } else {
      args.ok = false;
      args.error = "unknown option " + name;
    }
  }
  return args;
}

bool WantsHelp(const std::vector<std::string>& words) {
  if (!words.empty() && words[0] == "help") return true;
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == "-h" || word == "--help") return true;
  }
  return false;
}

int ShowUsage(const char* usage) {
  std::fputs(usage, stdout);
  return kExitOk;
}

int UsageError(const std::string& what, const char* usage) {
  // The synopsis only: the "usage:" line and the lines that continue it.
  std::string synopsis;
  const std::string text = usage;
  for (std::size_t start = 0; start < text.size();) {
    // The clamp to the text's size lets a last line without a newline end the loop: `start` then
    // becomes size + 1.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    // Seven spaces are as wide as "usage: ", which is how continued synopsis lines are indented. A
    // line indented by less, such as a list of commands, ends the synopsis.
    if (line.rfind("usage:", 0) != 0 && line.rfind("       ", 0) != 0) break;
    synopsis += line + "\n";
    start = end + 1;
  }
  std::fprintf(stderr, "cardstation: %s\n%s(--help for more)\n", what.c_str(), synopsis.c_str());
  return kExitUsage;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsByteSeparator(char c) { return c == ' ' || c == '\t' || c == ':'; }

// The high half of each byte comes first, so 0xA4 gives 'A' and then '4'. The space goes before
// every byte but the first, which leaves none at the end.
std::string HexText(const std::uint8_t* data, std::size_t length, bool spaced) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (spaced && i != 0) text.push_back(' ');
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

}  // namespace

// Empty text, or text of separators alone, gives an empty vector and not nullopt, so a caller that
// needs at least one byte has to check the size.
std::optional<Bytes> ParseHex(const std::string& text) {
  Bytes bytes;
  int high = -1;  // the first digit of a byte begun
  for (const char c : text) {
    if (IsByteSeparator(c)) {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      // "A4" arrives as 10 and 4 and makes 10 << 4 | 4 = 164; setting `high` back to -1 marks that
      // no byte is begun.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // An odd digit count ends with a half byte pending: "0A4" stores 0A and still holds the 4.
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<Bytes> ParseHexArg(const std::string& name, const std::string& text,
                                 std::size_t min, std::size_t max, std::string& error) {
  auto bytes = ParseHex(text);
  if (bytes && bytes->size() >= min && bytes->size() <= max) return bytes;
  const std::string size = min == max ? Count(static_cast<long long>(min), "byte")
                                      : std::to_string(min) + " to " + std::to_string(max) + " bytes";
  error = name + " must be " + size + " of hex (two digits a byte, spaces or colons between bytes allowed), not '" +
          text + "'";
  // The length found is added only when the text was valid hex, which tells a wrong size from a
  // wrong character.
  if (bytes) error += " (" + Count(static_cast<long long>(bytes->size()), "byte") + ")";
  return std::nullopt;
}

std::string Hex(const std::uint8_t* data, std::size_t length) { return HexText(data, length, false); }

std::string SpacedHex(const std::uint8_t* data, std::size_t length) {
  return HexText(data, length, true);
}

bool PrintResponse(const std::uint8_t* data, std::size_t length) {
  // This check must come first: `length` is unsigned, and length - 2 would wrap to a huge count
  // for 0 or 1.
  if (length < 2) {
    std::fprintf(stderr, "cardstation: answer of %zu bytes has no status word\n", length);
    return false;
  }
  // An answer that is only a status word prints no data line.
  if (length > 2) std::printf("< %s\n", SpacedHex(data, length - 2).c_str());
  std::printf("SW %s\n", SpacedHex(data + length - 2, 2).c_str());
  return true;
}

std::optional<long> ParseInt(const std::string& text, long min, long max) {
  // A minus sign is taken only where the range reaches below zero; elsewhere the '-' stays in the
  // text and is refused as a digit.
  const bool negative = min < 0 && !text.empty() && text[0] == '-';
  const std::string magnitude = negative ? text.substr(1) : text;
  // "0x" alone is too short to count as hex, so it is read as decimal and refused at the 'x'.
  const bool hex = magnitude.size() > 2 && magnitude[0] == '0' && (magnitude[1] == 'x' || magnitude[1] == 'X');
  const std::string digits = hex ? magnitude.substr(2) : magnitude;
  // strtol would take a sign, leading spaces and, in base 0, octal; none of them is ours.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long value = 0;
  for (const char c : digits) {
    const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    // "0x1F" goes 1, then 1 * 16 + 15 = 31; "010" goes 0, 1, 10.
    value = value * (hex ? 16 : 10) + digit;
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

bool ReadWholeFile(const std::string& file, Bytes& content, std::string& error,
                   const std::string& what) {
  content.clear();
  // fopen and fread set errno on a failure but do not clear it, so an old value could otherwise be
  // reported as the reason.
  errno = 0;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  // The lambda reads errno at the moment it is called, so it has to run before fclose, which may
  // change it.
  const auto reason = [&] { return std::string(errno != 0 ? std::strerror(errno) : "read error"); };
  if (in == nullptr) {
    error = "cannot read " + what + file + ": " + reason();
    return false;
  }
  std::uint8_t buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.insert(content.end(), buffer, buffer + got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart. After an
  // error `content` keeps the bytes read so far.
  const bool failed = std::ferror(in) != 0;
  if (failed) error = "cannot read " + what + file + ": " + reason();
  std::fclose(in);
  return !failed;
}

// Through a file beside `file`, put in place only once it is whole: an existing file is
// never left cut short or overwritten by a failed write.
bool WriteWholeFile(const std::string& file, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target(file);
  std::filesystem::path temporary = target;
  // The suffix is added to the full name, "a.bin" to "a.bin.part", so both files lie in one folder
  // and the rename does not have to cross file systems.
  temporary += ".part";
  std::error_code ignored;
  {
    errno = 0;
    std::FILE* out = std::fopen(temporary.string().c_str(), "wb");
    // When fopen fails the && stops before fwrite can use a null stream. An empty span counts as
    // written, since 0 equals 0.
    bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Saved at once, because fclose and remove below may overwrite errno.
    const int reason = errno;
    // Buffered bytes may reach the file only in fclose, so a full disk can show up here although
    // fwrite reported success.
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
      std::filesystem::remove(temporary, ignored);
      std::fprintf(stderr, "cardstation: cannot write %s: %s\n", file.c_str(),
                   reason != 0 ? std::strerror(reason) : "write error");
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error && std::filesystem::exists(target, ignored)) {
    // Where a rename does not replace a file, the old one goes only now.
    error.clear();
    std::filesystem::remove(target, error);
    if (!error) std::filesystem::rename(temporary, target, error);
  }
  if (error) {
    std::filesystem::remove(temporary, ignored);
    std::fprintf(stderr, "cardstation: cannot write %s: %s\n", file.c_str(), error.message().c_str());
  }
  return !error;
}

std::optional<long> ParseNumberArg(const std::string& name, const std::string& text, long min,
                                   long max, std::string& error) {
  if (auto value = ParseInt(text, min, max)) return value;
  error = name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) +
          ", not '" + text + "'";
  return std::nullopt;
}

std::optional<long> ParseChoiceArg(const std::string& name, const std::string& text,
                                   std::initializer_list<long> allowed, std::string& error) {
  long min = 0, max = 0;
  if (allowed.size() != 0) {
    // The smallest and largest choice serve as ParseInt's range, so a negative choice lets the
    // minus sign through. Values in the gaps are refused by the search below, such as 1 among 0, 2
    // and 3.
    min = *std::min_element(allowed.begin(), allowed.end());
    max = *std::max_element(allowed.begin(), allowed.end());
  }
  const auto value = ParseInt(text, min, max);
  if (value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return value;
  std::string list;
  std::size_t i = 0;
  for (const long choice : allowed) {
    // For 0, 2 and 3 the separators are nothing, ", " and " or ", giving "0, 2 or 3".
    list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + std::to_string(choice);
    ++i;
  }
  error = name + " must be " + list + ", not '" + text + "'";
  return std::nullopt;
}

std::optional<Bytes> HexOption(const Args& args, const std::string& name, std::size_t min,
                               std::size_t max, std::string& error) {
  const auto it = args.values.find(name);
  if (it == args.values.end()) {
    error = name + " HEX is required";
    return std::nullopt;
  }
  return ParseHexArg(name, it->second, min, max, error);
}

std::optional<long> NumberOption(const Args& args, const std::string& name,
                                 std::optional<long> fallback, long min, long max,
                                 std::string& error) {
  const auto it = args.values.find(name);
  if (it != args.values.end()) return ParseNumberArg(name, it->second, min, max, error);
  // A missing option without a fallback sets the error and returns the empty fallback as the
  // failure. A fallback that is given is returned without a range check.
  if (!fallback) error = name + " N is required";
  return fallback;
}

std::string Count(long long count, const std::string& noun) {
  // Only a count of exactly 1 is singular, so zero reads "0 bytes".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string OperandCountError(const std::string& command, std::size_t wanted, std::size_t given) {
  const std::string count = wanted == 0 ? "no" : std::to_string(wanted);
  return command + " takes " + count + " operand" + (wanted == 1 ? "" : "s") + ", not " + std::to_string(given);
}

void ReportMissingBusFolder() {
  if (!CS_USES_VBUS) return;
  const char* bus = std::getenv("CARDSTATION_VBUS");
  if (bus == nullptr || *bus == '\0') return;
  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined is treated like
  // one that is missing.
  if (std::filesystem::is_directory(bus, ec)) return;
  std::fprintf(stderr,
               "cardstation: CARDSTATION_VBUS names %s, a folder that does not exist: no simulated "
               "device answers there (start station-sim --bus %s)\n",
               bus, bus);
}

void EnableTrafficTrace() {
  // putenv keeps a pointer to this array instead of copying it, so the array must be static and
  // outlive the call.
  static char setting[] = "CARDSTATION_DEBUG=1";
  putenv(setting);
}

std::optional<std::string> KnownResultText(int code, std::span<const KnownResult> known) {
  for (const KnownResult& entry : known) {
    if (entry.code == code) return std::to_string(code) + " (" + entry.text + ")";
  }
  // Nullopt, not a default text, lets each caller word unlisted codes its own way.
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
  // Whatever is left is shown in both notations: 200 gives "200 (reader status 0xC8)".
  std::snprintf(text, sizeof text, "%d (reader status 0x%02X)", code, static_cast<unsigned>(code));
  return text;
}

int Failed(const std::string& what, int code, ResultTexts texts) {
  std::fprintf(stderr, "cardstation: %s failed: %s\n", what.c_str(), texts(code).c_str());
  // The exit code is the same for every result; CardlibFailed is the variant that passes the code
  // itself on.
  return kExitFailed;
}

}  // namespace cardstation
