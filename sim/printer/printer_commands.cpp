/*
 * Turns one command string into changes to the shared PrinterState and one Answer. ExecuteCommand
 * logs the command, Dispatch sorts out print files and strips the framing, and RunBody parses the
 * body and calls the handler that kCommands holds for its word. Drawing handlers add items to the
 * monochrome or varnish buffer. Printing handlers bring a card under the head and copy a buffer
 * onto its current side, leaving the buffer filled until a clear command or a reset. DrawText is
 * the second way in, for device-context texts and encoder records the driver passes through. Both
 * ways end in LandDeviceTexts, so waiting texts reach a card as soon as one is in the path.
 */
#include "printer_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "printer_errors.h"

namespace sim::printer {
namespace {

constexpr char kEsc = '\x1b';
// Printable area of a card at 300 dpi (85.6 mm x 54 mm), in dots.
constexpr int kCardWidth = 1012;
constexpr int kCardHeight = 638;

// The views point into the caller's command bytes, so a CommandLine must not outlive them.
// Handlers of free text read `rest`, which keeps repeated spaces; the others read `args`, where
// runs of spaces have vanished.
struct CommandLine {
  std::string_view word;
  std::string_view rest;  // everything after the first space
  std::vector<std::string_view> args;
};

using Handler = Answer (*)(PrinterState&, const CommandLine&);

Answer Ok(std::string text = "OK") { return {std::move(text), false}; }
Answer Fail(std::string_view error) { return {std::string(error), true}; }
// Bridges two conventions: the card path and the encoder report success as an empty text, while an
// Answer carries "OK" and a flag.
Answer FailIf(std::string_view error) { return error.empty() ? Ok() : Fail(error); }

// The whole text must be one decimal number that fits an int. A leading plus is removed first
// because std::from_chars does not accept it. "+12" gives 12; "", "+", "12a" and an overflowing
// number give nullopt.
std::optional<int> ToInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// All arguments as integers, their count between `least` and `most`.
std::optional<std::vector<int>> Ints(const CommandLine& c, std::size_t least,
                                     std::size_t most) {
  // Callers must tell two results apart: an empty vector means that no arguments were given and
  // `least` allowed it, nullopt means a wrong count or a bad number.
  if (c.args.size() < least || c.args.size() > most) return std::nullopt;
  std::vector<int> values;
  for (const auto arg : c.args) {
    const auto v = ToInt(arg);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

// `count` leading integers, then the rest of the line (after one space) as text.
struct IntsAndText {
  std::vector<int> ints;
  std::string_view text;
};
// Exactly one space is consumed after each integer, so further spaces belong to the text: "10 20
// Hi" with a count of 2 gives 10, 20 and " Hi". For the same reason a double space between two
// integers leaves an empty number and fails.
std::optional<IntsAndText> SplitIntsAndText(std::string_view rest, std::size_t count) {
  IntsAndText out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t space = rest.find(' ');
    const auto v = ToInt(rest.substr(0, space));
    if (!v) return std::nullopt;
    out.ints.push_back(*v);
    if (space == std::string_view::npos) {
      // The line may end right after the last integer, which leaves the text empty; ending any
      // earlier means integers are missing.
      if (i + 1 < count) return std::nullopt;
      rest = {};
    } else {
      rest.remove_prefix(space + 1);
    }
  }
  out.text = rest;
  return out;
}

bool OneOf(int value, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The upper bounds are exclusive: x runs from 0 to 1011 and y from 0 to 637.
bool OnCard(int x, int y) { return x >= 0 && x < kCardWidth && y >= 0 && y < kCardHeight; }

// --- printing -----------------------------------------------------------------------

// What a print puts on the card's side: the buffer it prints, or a note where no
// picture of it reaches the simulator.
enum class Panel { Mono, Colour, Varnish, Hologram, TestCard, PrintFile };

// The printer's serial number as "%SERIE" answers it.
std::string SerialText(const PrinterState& p) {
  char text[32];
  // The serial number is padded to six digits, so 42 ends the text as "-000042". snprintf cuts an
  // overlong model type to the array instead of writing past it.
  std::snprintf(text, sizeof text, "SN%s-%06d", std::string(p.model->type).c_str(), p.serial);
  return text;
}

// The test card's own pattern, drawn as if sent: a frame, its title and a bar code of
// the printer's serial number.
void AddTestPattern(const PrinterState& p, int pattern, PrintedSide& side) {
  const std::string serial = SerialText(p);
  // The items go straight onto the side, so the host's monochrome buffer is neither printed nor
  // changed. The frame starts 20 dots in, and its 972 by 598 dots leave the same 20 at the far
  // edges.
  side.mono.Add({ItemKind::Box, {20, 20, kCardWidth - 40, kCardHeight - 40, 4, 1}, {}});
  side.mono.Add({ItemKind::Text, {60, 60, 0, 64, 0, 1, 1}, "TEST CARD " + std::to_string(pattern)});
  side.mono.Add({ItemKind::Text, {60, 150, 0, 36, 0, 0, 1}, std::string(p.model->type)});
  side.mono.Add({ItemKind::BarCode, {60, 400, 0, 120, 3, 0, 1, 1}, serial});
}

Answer PrintOnCard(PrinterState& p, Panel panel, std::string_view what = {}) {
  if (p.headOpen) return Fail(errors::kHeadOpen);
  if (!p.ribbonIn) return Fail(errors::kOutOfRibbon);
  // Nothing is marked or counted before this move succeeds, so a failed print leaves the card and
  // the panel counter as they were. The dereference below depends on a successful move having put
  // a card in the path.
  if (const auto e = p.path.MoveTo(Place::Print, true); !e.empty()) return Fail(e);
  Card& card = *p.path.card();
  (card.backUp ? card.printedBack : card.printedFront) = true;
  // Panels whose image cannot be shown count as well.
  ++p.panelsPrinted;

  PrintedSide& side = card.side();
  side.printed = true;
  std::string name;
  switch (panel) {
    case Panel::Mono:
      name = "monochrome";
      // The buffer is copied, not moved: a host may print the same drawing on several cards and
      // clears it itself.
      side.mono.Add(p.monoBuffer);
      break;
    case Panel::Colour:
      name = "colour panel " + std::string(what);
      side.undrawable.push_back(name + ": its image does not reach the simulator");
      break;
    case Panel::Varnish:
      name = "varnish";
      // Count includes dropped items, so the whole side is varnished only when the buffer received
      // nothing at all.
      if (p.varnishBuffer.Count() == 0) side.varnishWhole = true;
      side.varnish.Add(p.varnishBuffer);
      break;
    case Panel::Hologram:
      name = "hologram";
      side.undrawable.push_back("hologram overlay: not shown");
      break;
    case Panel::TestCard:
      name = "test card " + std::string(what);
      AddTestPattern(p, what.empty() ? 1 : what.front() - '0', side);
      break;
    case Panel::PrintFile:
      name = "print file \"" + std::string(what) + "\"";
      side.undrawable.push_back(name + ": its contents do not reach the simulator");
      break;
  }
  // The list keeps the order of printing, and names the side because a card may be flipped between
  // panels.
  card.panels.push_back(std::string(card.sideName()) + " " + name);
  return Ok();
}

void EjectCard(PrinterState& p) {
  // Whether the card was printed has to be read before Eject, since the path may no longer hold it
  // afterwards. Blank cards and an empty path do not bring the next cleaning closer.
  const bool printed = p.path.card() && p.path.card()->Printed();
  if (p.path.Eject() && printed) ++p.sinceCleaning;
}

// A whole card in one go: test cards and print files.
Answer PrintJob(PrinterState& p, Panel panel, std::string_view what) {
  Answer a = PrintOnCard(p, panel, what);
  // After a failed print the card is not ejected, so the host can deal with the error and decide
  // what happens to it.
  if (!a.failed) EjectCard(p);
  return a;
}

Answer PanelOptional(PrinterState& p, const CommandLine& c,
                     std::initializer_list<int> allowed, Panel panel) {
  // The argument is checked against the allowed values but not passed on, so "I 10" and "I 30" put
  // the same picture on the card.
  const auto v = Ints(c, 0, 1);
  if (!v || (!v->empty() && !OneOf(v->front(), allowed))) return Fail(errors::kParameters);
  return PrintOnCard(p, panel);
}

Answer ClearMono(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  p.monoBuffer.Clear();
  return Ok();
}
Answer ClearVarnish(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  p.varnishBuffer.Clear();
  return Ok();
}
Answer PrintMono(PrinterState& p, const CommandLine& c) { return PanelOptional(p, c, {10, 20, 30}, Panel::Mono); }
Answer ClearColour(PrinterState&, const CommandLine& c) {
  // No colour buffer is kept in the state, so there is nothing to empty and only the syntax is
  // checked.
  return c.args.empty() ? Ok() : Fail(errors::kParameters);
}
Answer ClearColourPanel(PrinterState&, const CommandLine& c) {
  const auto v = Ints(c, 1, 1);
  return v && v->front() >= 0 && v->front() <= 3 ? Ok() : Fail(errors::kParameters);
}
Answer PrintColourPanel(PrinterState& p, const CommandLine& c) {
  const auto v = Ints(c, 1, 1);
  if (!v || v->front() < 0 || v->front() > 3) return Fail(errors::kParameters);
  return PrintOnCard(p, Panel::Colour, c.args[0]);
}
Answer PrintVarnish(PrinterState& p, const CommandLine& c) { return PanelOptional(p, c, {1, 10, 11, 30, 31}, Panel::Varnish); }
Answer PrintHologram(PrinterState& p, const CommandLine& c) { return PanelOptional(p, c, {1, 10}, Panel::Hologram); }

// --- card movement ------------------------------------------------------------------

Answer MovePrintReady(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  return FailIf(p.path.MoveTo(Place::Print, true));
}
Answer Eject(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  EjectCard(p);  // an empty path just runs the rollers
  return Ok();
}
Answer Flip(PrinterState& p, const CommandLine& c) {
  // A single-sided printer answers as if the word did not exist, so this test comes before the
  // arguments are looked at.
  if (!p.model->dualSided) return Fail(errors::kCommand);
  if (!c.args.empty()) return Fail(errors::kParameters);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  return FailIf(p.path.Flip());
}
Answer MoveSteps(PrinterState& p, const CommandLine& c) {
  const auto v = Ints(c, 1, 2);
  // The step count must be positive and the direction is a separate argument that can only be 1:
  // "MM 50" steps by 50, "MM 50 1" by -50. As the count is above zero, negating it cannot
  // overflow.
  if (!v || (*v)[0] <= 0 || (v->size() == 2 && (*v)[1] != 1)) return Fail(errors::kParameters);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  return FailIf(p.path.Step(v->size() == 2 ? -(*v)[0] : (*v)[0]));
}
Answer ClearMediaPath(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  // Unlike the other card movements, this one does not ask whether the head is open.
  p.path.Reject();
  return Ok();
}

// --- drawing ------------------------------------------------------------------------

Answer Draw(ItemBuffer& buffer, ItemKind kind, std::string_view rest,
            std::size_t ints, bool needsText, std::string_view syntaxError) {
  // The order of the checks decides which error the host sees: bad or missing integers first, then
  // a missing or unwanted text, then the position. `ints` must be at least 2, because the first
  // two values are read as x and y.
  const auto parsed = SplitIntsAndText(rest, ints);
  if (!parsed) return Fail(errors::kParameters);
  if (!needsText && !parsed->text.empty()) return Fail(errors::kParameters);
  if (needsText && parsed->text.empty()) return Fail(syntaxError);
  // Only the starting point is tested; the other integers are stored as they came.
  if (!OnCard(parsed->ints[0], parsed->ints[1])) return Fail(errors::kCoordinates);
  buffer.Add({kind, parsed->ints, std::string(parsed->text)});
  return Ok();
}
Answer Text(PrinterState& p, const CommandLine& c) {
  // Takes `rest` instead of `args` so that spaces inside the text survive. Seven integers come
  // before it, and whatever follows the space after the seventh is printed.
  return Draw(p.monoBuffer, ItemKind::Text, c.rest, 7, true, errors::kTextSyntax);
}
Answer VarnishText(PrinterState& p, const CommandLine& c) {
  return Draw(p.varnishBuffer, ItemKind::Text, c.rest, 7, true, errors::kTextSyntax);
}
Answer Box(PrinterState& p, const CommandLine& c) {
  return Draw(p.monoBuffer, ItemKind::Box, c.rest, 6, false, {});
}
Answer VarnishBox(PrinterState& p, const CommandLine& c) {
  return Draw(p.varnishBuffer, ItemKind::Box, c.rest, 6, false, {});
}
Answer BarCode(PrinterState& p, const CommandLine& c) {
  return Draw(p.monoBuffer, ItemKind::BarCode, c.rest, 8, true, errors::kBarcodeSyntax);
}

// --- settings and offsets -----------------------------------------------------------

Answer SetLevel(int& target, const CommandLine& c) {
  const auto v = Ints(c, 1, 1);
  if (!v || v->front() < 0 || v->front() > 10) return Fail(errors::kParameters);
  target = v->front();
  return Ok();
}
template <std::size_t N>
Answer SetPanelLevel(std::array<int, N>& target, const CommandLine& c) {
  const auto v = Ints(c, 2, 2);
  // The panel number is checked against the array's own size before it becomes an index, so a
  // settings array of another length brings its own limit with it.
  if (!v || (*v)[0] < 0 || (*v)[0] >= static_cast<int>(N) || (*v)[1] < 0 || (*v)[1] > 10) {
    return Fail(errors::kParameters);
  }
  target[static_cast<std::size_t>((*v)[0])] = (*v)[1];
  return Ok();
}
Answer SetValue(int& target, const CommandLine& c, int least, int most) {
  const auto v = Ints(c, 1, 1);
  if (!v || v->front() < least || v->front() > most) return Fail(errors::kParameters);
  target = v->front();
  return Ok();
}
// Used with both signs as bounds for settings without a narrower range. At 1073741824 it fits an
// int, and so does its negative.
constexpr int kAny = 1 << 30;

Answer ColourContrast(PrinterState& p, const CommandLine& c) { return SetPanelLevel(p.settings.colourContrast, c); }
Answer IntensityLevel(PrinterState& p, const CommandLine& c) { return SetPanelLevel(p.settings.intensityLevel, c); }
Answer HologramIntensity(PrinterState& p, const CommandLine& c) { return SetLevel(p.settings.hologramIntensity, c); }
Answer MonoIntensity(PrinterState& p, const CommandLine& c) { return SetLevel(p.settings.monoIntensity, c); }
Answer EndOfPrint(PrinterState& p, const CommandLine& c) { return SetValue(p.settings.endOfPrint, c, -kAny, kAny); }
Answer FeedingMode(PrinterState& p, const CommandLine& c) { return SetValue(p.settings.feedingMode, c, 0, 1); }
Answer HeadResistance(PrinterState& p, const CommandLine& c) { return SetValue(p.settings.headResistance, c, -kAny, kAny); }
Answer OffsetX(PrinterState& p, const CommandLine& c) { return SetValue(p.settings.offsetX, c, 0, 100); }
Answer OffsetY(PrinterState& p, const CommandLine& c) { return SetValue(p.settings.offsetY, c, 0, 100); }
Answer OffsetBX(PrinterState& p, const CommandLine& c) {
  if (!p.model->dualSided) return Fail(errors::kCommand);
  return SetValue(p.settings.offsetBX, c, 0, 100);
}
Answer OffsetBY(PrinterState& p, const CommandLine& c) {
  if (!p.model->dualSided) return Fail(errors::kCommand);
  return SetValue(p.settings.offsetBY, c, 0, 100);
}
Answer Relative(PrinterState& p, int& target, const CommandLine& c) {
  // Only family B knows these commands. The first argument is a sign flag and the second a size:
  // "+RO 0 20" stores 20 and "+RO 1 20" stores -20. Refusing negative sizes keeps the flag the one
  // source of the sign.
  if (p.model->family != Family::B) return Fail(errors::kCommand);
  const auto v = Ints(c, 2, 2);
  if (!v || ((*v)[0] != 0 && (*v)[0] != 1) || (*v)[1] < 0) return Fail(errors::kParameters);
  target = (*v)[0] == 1 ? -(*v)[1] : (*v)[1];
  return Ok();
}
Answer RelativeX(PrinterState& p, const CommandLine& c) { return Relative(p, p.settings.relativeX, c); }
Answer RelativeY(PrinterState& p, const CommandLine& c) { return Relative(p, p.settings.relativeY, c); }

// --- test card, maintenance, cleaning -----------------------------------------------

Answer TestCard(PrinterState& p, const CommandLine& c) {
  const auto v = Ints(c, 0, 1);
  if (!v || (!v->empty() && !OneOf(v->front(), {1, 2, 3}))) return Fail(errors::kParameters);
  // Without an argument pattern 1 is printed. Being a whole job, it also ejects the card when the
  // print succeeds.
  return PrintJob(p, Panel::TestCard, c.args.empty() ? std::string_view("1") : c.args[0]);
}
Answer NoArgs(const CommandLine& c) { return c.args.empty() ? Ok() : Fail(errors::kParameters); }
Answer Resync(PrinterState& p, const CommandLine& c) {
  if (p.path.HasCard()) p.path.Step(-p.path.offset());
  return NoArgs(c);
}
Answer Reset(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  // Reset drops work in progress: the card, both buffers, the waiting track records and the error
  // line. Settings, counters, the encoder's densities and device texts still waiting for a card
  // stay.
  p.path.Reject();
  p.monoBuffer.Clear();
  p.varnishBuffer.Clear();
  p.encoder.pending = {};
  p.lastError.clear();
  return Ok();
}
Answer SelfAdjust(PrinterState& p, const CommandLine& c) {
  // A card in the path is reported before an open head, so with both the host gets the sequence
  // error.
  if (p.path.HasCard()) return Fail(errors::kSequence);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  return NoArgs(c);
}
Answer SaveParams(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  // Copies the print settings as one block. The cleaning interval and the encoder's settings are
  // held outside it and are not saved here.
  p.savedSettings = p.settings;
  return Ok();
}
Answer ClearErrorLine(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  p.lastError.clear();
  return Ok();
}
Answer Clean(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  if (p.path.HasCard()) return Fail(errors::kSequence);  // the cleaning card needs the path
  // The count of printed cards starts again from here; EjectCard raises it.
  p.sinceCleaning = 0;
  return Ok();
}
Answer SetCleaning(PrinterState& p, const CommandLine& c) {
  // A printers take the interval alone; the others the interval and the pass count.
  const std::size_t count = p.model->family == Family::A ? 1 : 2;
  const auto v = Ints(c, count, count);
  // The count was matched exactly above, so the second value is read only when it exists. "CLNCARD
  // 500" suits family A, "CLNCARD 500 3" the others, with 1 to 9 passes.
  if (!v || (*v)[0] <= 0 || (count == 2 && ((*v)[1] < 1 || (*v)[1] > 9))) {
    return Fail(errors::kParameters);
  }
  p.cleaningInterval = (*v)[0];
  if (count == 2) p.cleaningPasses = (*v)[1];
  return Ok();
}
Answer CleaningQuery(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  const std::string imp = std::to_string(p.sinceCleaning);
  const std::string prn = std::to_string(p.cleaningInterval);
  // The two families word the reply differently. With 12 cards since cleaning and an interval of
  // 500, family A answers "imp:12 next cleaning at Prn:500 cards".
  if (p.model->family == Family::A) return Ok("imp:" + imp + " next cleaning at Prn:" + prn + " cards");
  return Ok("cleaning imp:" + imp + " next Prn:" + prn + " nb pass:" + std::to_string(p.cleaningPasses));
}

// --- queries ------------------------------------------------------------------------

Answer Options(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  return Ok(OptionsText(*p.model, p.encoder.fitted));
}
Answer SerialNumber(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  return Ok(SerialText(p));
}
Answer HeadSerial(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  char text[32];
  // The head's number is derived from the printer's, so it stays the same between queries: serial
  // 42 gives "HD700042".
  std::snprintf(text, sizeof text, "HD%06d", 700000 + p.serial);
  return Ok(text);
}
Answer OperatingParams(PrinterState& p, const CommandLine& c) {
  const auto v = Ints(c, 0, 1);
  if (!v) return Fail(errors::kParameters);
  if (!v->empty()) {
    // The state decides which parameter numbers exist; an unknown one is a parameter error, not an
    // empty reply.
    const auto value = p.OperatingParameter(v->front());
    if (!value) return Fail(errors::kParameters);
    return Ok("P" + std::to_string(v->front()) + "=" + std::to_string(*value));
  }
  std::string all;
  for (int n = 1; n <= 23; ++n) {
    if (n > 1) all += ' ';
    // The value is dereferenced without a test, so OperatingParameter must know every number from
    // 1 to 23. Change this range and that method together.
    all += "P" + std::to_string(n) + "=" + std::to_string(*p.OperatingParameter(n));
  }
  return Ok(all);
}
Answer PrintCounter(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  char text[24];
  std::snprintf(text, sizeof text, "%8d", p.path.printedCards);  // right-aligned, as shown
  return Ok(text);
}
Answer Checksum(PrinterState& p, const CommandLine& c) {
  if (!c.args.empty()) return Fail(errors::kParameters);
  char text[8];
  // %X expects an unsigned int, hence the cast. Short values are padded to four digits, so 0x2A is
  // answered as "002A".
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(p.model->firmwareChecksum));
  return Ok(text);
}

// --- magnetic encoder ---------------------------------------------------------------

std::optional<int> TrackArg(std::string_view arg) {
  // Tracks are numbered from 1 to 3 in commands, while the arrays start at 0; callers subtract one
  // after this check.
  const auto t = ToInt(arg);
  return t && *t >= 1 && *t <= 3 ? t : std::nullopt;
}

Answer EncodeCard(PrinterState& p) {
  // Callers must have checked that an encoder is fitted. If the head is open or the move fails,
  // the records stay waiting and a later encode can still write them.
  if (p.headOpen) return Fail(errors::kHeadOpen);
  if (const auto e = p.path.MoveTo(Place::Encoder, true); !e.empty()) return Fail(e);
  p.encoder.Encode(*p.path.card());
  return Ok();
}

Answer Encode(PrinterState& p, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  if (!c.args.empty()) return Fail(errors::kParameters);
  return EncodeCard(p);
}
Answer TrackRecord(PrinterState& p, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  // The line is split by hand because track data may contain spaces, which `args` would lose. A
  // track number with nothing after it passes an empty record on to Record.
  const std::size_t space = c.rest.find(' ');
  const auto track = TrackArg(c.rest.substr(0, space));
  if (!track) return Fail(errors::kParameters);
  const std::string_view data =
      space == std::string_view::npos ? std::string_view{} : c.rest.substr(space + 1);
  return FailIf(p.encoder.Record(*track, data));
}
Answer ReadTrack(PrinterState& p, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  if (c.args.size() != 1) return Fail(errors::kParameters);
  const auto track = TrackArg(c.args[0]);
  if (!track) return Fail(errors::kParameters);
  // A read needs a card already in the path and fails without one, whereas encoding goes straight
  // to the move.
  if (!p.path.HasCard()) return Fail(errors::kCardNotInEncoder);
  if (p.headOpen) return Fail(errors::kHeadOpen);
  p.path.MoveTo(Place::Encoder, false);
  const std::string& data = p.path.card()->tracks[static_cast<std::size_t>(*track - 1)];
  // An empty string stands for a track without data, so a blank track is an error and not an empty
  // answer.
  return data.empty() ? Fail(errors::kBlankTrack) : Ok(data);
}
Answer Density(PrinterState& p, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  const auto v = Ints(c, 2, 2);
  // The track is parsed a second time through TrackArg for its range check, which keeps the index
  // below between 0 and 2. The stored density also decides how many characters Capacity allows on
  // that track.
  if (!v || !TrackArg(c.args[0]) || !OneOf((*v)[1], {75, 210})) return Fail(errors::kParameters);
  p.encoder.density[static_cast<std::size_t>((*v)[0] - 1)] = (*v)[1];
  return Ok();
}
Answer EncoderSetting(PrinterState& p, int& target, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  return SetValue(target, c, 0, 1);
}
Answer Coercivity(PrinterState& p, const CommandLine& c) { return EncoderSetting(p, p.encoder.coercivity, c); }
Answer EncodingStandard(PrinterState& p, const CommandLine& c) { return EncoderSetting(p, p.encoder.standard, c); }
Answer EncodingDirection(PrinterState& p, const CommandLine& c) { return EncoderSetting(p, p.encoder.direction, c); }
Answer ResetEncoder(PrinterState& p, const CommandLine& c) {
  if (!p.encoder.fitted) return Fail(errors::kEncoderMissing);
  if (!c.args.empty()) return Fail(errors::kParameters);
  p.encoder.Reset();
  return Ok();
}

// Declared ahead to break a circle: the command table names Multiple, RunBody searches the table,
// and Multiple calls RunBody.
Answer Multiple(PrinterState& p, const CommandLine& c);

// The command language. Words are case-sensitive and end at the first space.
struct CommandEntry {
  std::string_view word;
  Handler handler;
};
// Words are compared whole, so "M", "MI" and "MIB" do not shadow each other and the order of
// entries has no effect. A word listed twice would run its first entry only.
constexpr std::array kCommands{
    // identification and queries
    CommandEntry{"V", Options},
    CommandEntry{"%SERIE", SerialNumber},
    CommandEntry{"%HEAD", HeadSerial},
    CommandEntry{"!V", OperatingParams},
    CommandEntry{"!CC", PrintCounter},
    CommandEntry{"CHECK", Checksum},
    // image buffers and panels
    CommandEntry{"F", ClearMono},
    CommandEntry{"vF", ClearVarnish},
    CommandEntry{"I", PrintMono},
    CommandEntry{"$F", ClearColour},
    CommandEntry{"$FP", ClearColourPanel},
    CommandEntry{"IS", PrintColourPanel},
    CommandEntry{"IV", PrintVarnish},
    CommandEntry{"IH", PrintHologram},
    // card movement
    CommandEntry{"MI", MovePrintReady},
    CommandEntry{"MIB", MovePrintReady},
    CommandEntry{"ME", Eject},
    CommandEntry{"MF", Flip},
    CommandEntry{"MM", MoveSteps},
    CommandEntry{"MC", ClearMediaPath},
    CommandEntry{"M", Multiple},
    // drawing
    CommandEntry{"T", Text},
    CommandEntry{"vT", VarnishText},
    CommandEntry{"C", Box},
    CommandEntry{"vC", VarnishBox},
    CommandEntry{"B", BarCode},
    // print settings and offsets
    CommandEntry{"+$C", ColourContrast},
    CommandEntry{"+$L", IntensityLevel},
    CommandEntry{"+CH", HologramIntensity},
    CommandEntry{"+C", MonoIntensity},
    CommandEntry{"+EC", EndOfPrint},
    CommandEntry{"ATM", FeedingMode},
    CommandEntry{"!R", HeadResistance},
    CommandEntry{"+O", OffsetX},
    CommandEntry{"+OY", OffsetY},
    CommandEntry{"+OB", OffsetBX},
    CommandEntry{"+OYB", OffsetBY},
    CommandEntry{"+RO", RelativeX},
    CommandEntry{"+ROY", RelativeY},
    // test card, maintenance, cleaning
    CommandEntry{"A", TestCard},
    CommandEntry{"!Z", Resync},
    CommandEntry{"R", Reset},
    CommandEntry{"!SA", SelfAdjust},
    CommandEntry{"SDATA", SaveParams},
    CommandEntry{".", ClearErrorLine},
    CommandEntry{"CLEAN", Clean},
    CommandEntry{"CLNCARD", SetCleaning},
    CommandEntry{"%CLN", CleaningQuery},
    // magnetic encoder
    CommandEntry{"&E*", Encode},
    CommandEntry{"&B", TrackRecord},
    CommandEntry{"&L", ReadTrack},
    CommandEntry{"&D", Density},
    CommandEntry{"&C", Coercivity},
    CommandEntry{"&N", EncodingStandard},
    CommandEntry{"&W", EncodingDirection},
    CommandEntry{"&R", ResetEncoder},
};

// "T 60 60  Hi" gives the word "T", the rest "60 60  Hi" and the arguments "60", "60" and "Hi".
CommandLine Parse(std::string_view body) {
  CommandLine c;
  const std::size_t space = body.find(' ');
  c.word = body.substr(0, space);
  if (space != std::string_view::npos) c.rest = body.substr(space + 1);
  for (std::string_view rest = c.rest; !rest.empty();) {
    const std::size_t next = rest.find(' ');
    // A space at the very front means a run of spaces, which yields no empty argument. This also
    // lets "F " pass as a command without arguments.
    if (next != 0) c.args.push_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return c;
}

Answer RunBody(PrinterState& p, std::string_view body) {
  const CommandLine c = Parse(body);
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [&](const CommandEntry& e) { return e.word == c.word; });
  if (it == kCommands.end()) return Fail(errors::kCommand);
  return it->handler(p, c);
}

// "\eM n c1;c2;...": n commands without escape bytes, run in order up to the first
// that fails.
Answer Multiple(PrinterState& p, const CommandLine& c) {
  const auto parsed = SplitIntsAndText(c.rest, 1);
  // In "M 2 F;I" the 2 is the declared number of commands, and the text after it is the list.
  if (!parsed || parsed->ints[0] < 1 || parsed->text.empty()) return Fail(errors::kParameters);
  std::vector<std::string_view> items;
  for (std::string_view list = parsed->text;;) {
    // Every semicolon separates, even one inside a drawing text, which therefore cannot carry one
    // in a list.
    const std::size_t semi = list.find(';');
    std::string_view item = list.substr(0, semi);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    items.push_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  // The count, empty items and nested lists are all checked before the first command runs, so a
  // malformed list changes nothing. Barring "M" inside a list also keeps the recursion through
  // RunBody one level deep.
  if (items.size() != static_cast<std::size_t>(parsed->ints[0])) return Fail(errors::kParameters);
  for (const auto item : items) {
    if (item.empty() || Parse(item).word == "M") return Fail(errors::kCommand);
  }
  for (const auto item : items) {
    // Commands that ran before a failing one keep their effect; nothing is rolled back.
    Answer a = RunBody(p, item);
    if (a.failed) return a;
  }
  // The single answers are dropped, so a query inside a list runs but its reply is replaced by
  // "OK".
  return Ok();
}

Answer PrintFile(PrinterState& p, std::string_view name, Family family) {
  // `family` names the spelling that was used, and B stands for every printer outside family A. An
  // A printer accepts only "sendfile:", the others only "PrintFile:".
  if (p.model->family == Family::A ? family != Family::A : family == Family::A) {
    return Fail(errors::kCommand);
  }
  if (name.empty()) return Fail(errors::kParameters);
  return PrintJob(p, Panel::PrintFile, name);
}

Answer Dispatch(PrinterState& p, std::string_view command, bool unframedAllowed) {
  constexpr std::string_view kSendFile = "sendfile:";
  constexpr std::string_view kPrintFile = "PrintFile:";
  // Print files carry no escape byte, so they must be recognised before the framing check, which
  // would refuse them when unframed commands are not allowed.
  if (command.starts_with(kSendFile)) return PrintFile(p, command.substr(kSendFile.size()), Family::A);
  if (command.starts_with(kPrintFile)) return PrintFile(p, command.substr(kPrintFile.size()), Family::B);

  std::string_view body = command;
  if (!body.empty() && body.front() == kEsc) {
    body.remove_prefix(1);
  } else if (!unframedAllowed) {
    return Fail(errors::kCommand);
  }
  // One carriage return at the end is removed if present. It has to go before the search below,
  // which refuses any that remain.
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  // One command per name: a second escape or line end inside is not ours to guess at.
  if (body.find_first_of("\x1b\r\n") != std::string_view::npos) return Fail(errors::kCommand);
  return RunBody(p, body);
}

// Device-context texts drawn while no card was in the path go onto the next card in it,
// on the side under the head.
void LandDeviceTexts(PrinterState& p) {
  Card* card = p.path.card();
  // Without a card the texts stay where they are for a later call. Testing Count instead of the
  // items lets a buffer with dropped entries through too.
  if (!card || p.deviceTexts.Count() == 0) return;
  PrintedSide& side = card->side();
  side.printed = true;
  side.mono.Add(p.deviceTexts);
  // Without this the same texts would be added again after the next command.
  p.deviceTexts.Clear();
}

}  // namespace

Answer ExecuteCommand(PrinterState& printer, std::string_view command, bool unframedAllowed) {
  // Logged before it runs, so commands that fail are remembered as well.
  printer.Remember(Escaped(command));
  Answer answer = Dispatch(printer, command, unframedAllowed);
  // A success does not clear the error line; it stands until another error replaces it or "." or
  // "R" empties it.
  if (answer.failed) printer.lastError = answer.text;
  // Has to follow Dispatch, so that a card the command has just fed can take the waiting texts.
  LandDeviceTexts(printer);
  return answer;
}

Answer DrawText(PrinterState& printer, int x, int y, std::string_view text) {
  constexpr std::string_view kPassThrough = "~C0&B ";
  if (!text.starts_with(kPassThrough)) {
    // An ordinary text is not logged as a command and cannot fail: its position is stored without
    // the OnCard check that drawing commands go through.
    ++printer.drawnTexts;
    printer.lastDrawn = std::string(text);
    printer.deviceTexts.Add({ItemKind::DeviceText, {x, y}, std::string(text)});
    LandDeviceTexts(printer);
    return Ok();
  }
  printer.Remember("gdi:" + Escaped(text));
  // "~C0&B 2 123=456" leaves the record "2 123=456": track 2, with "123=456" as its data.
  const std::string_view record = text.substr(kPassThrough.size());
  const std::size_t space = record.find(' ');
  const auto track = TrackArg(record.substr(0, space));
  Answer answer;
  if (!printer.encoder.fitted) {
    answer = Fail(errors::kEncoderMissing);
  } else if (!track || space == std::string_view::npos) {
    answer = Fail(errors::kParameters);
  } else if (const auto e = printer.encoder.Record(*track, record.substr(space + 1)); !e.empty()) {
    answer = Fail(e);
  } else {
    // The encode writes all waiting records, so those left by earlier "&B" commands go onto the
    // card along with this one.
    answer = EncodeCard(printer);
  }
  if (answer.failed) printer.lastError = answer.text;
  LandDeviceTexts(printer);
  return answer;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes below.
    // As unsigned values they pass through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\r') {
      // Backslash, bar and double quote are escaped too, so a backslash in the output always
      // starts an escape. A line feed becomes "\x0a" and a bar "\x7c".
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || c == '|' || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// Quotes inside the bytes come out as "\x22", so the outer pair marks the ends without doubt.
std::string Quoted(std::string_view bytes) { return "\"" + Escaped(bytes) + "\""; }

}  // namespace sim::printer
