// Control commands of the printers: "printer <queue> <action> ...", "printer list",
// "printer add <queue> <type>", "printer remove <queue>". Queue names may hold spaces:
// the longest run of leading words that names a queue is the queue.
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "bus_layout.h"
#include "control_reply.h"
#include "printer_commands.h"
#include "station_impl.h"

namespace sim::printer {
namespace {

using Words = std::vector<std::string>;

// Takes the words from `from` up to but not including `to`. A `to` past the end is cut to the
// size, and an empty range gives an empty string.
std::string Join(const Words& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// The whole text must be one number in the range of T. "12x", "+5" and an empty text give nullopt,
// and so does "-1" when T is unsigned.
template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use and still reports success, so "12x" is
  // caught by comparing `end` with the end of the text.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The place is asked for once a card is known to be there; any place other than Print reads as
// "encoder".
std::string_view PlaceName(const CardPath& path) {
  if (!path.HasCard()) return "none";
  return path.place() == Place::Print ? "print" : "encoder";
}

// Tracks are numbered from 1. An empty track gives the bare word blank while text is quoted, so a
// track holding the text "blank" still reads differently.
std::string TracksText(const Card& card) {
  std::string out;
  for (std::size_t i = 0; i < card.tracks.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(i + 1) + ":";
    out += card.tracks[i].empty() ? std::string("blank") : Quoted(card.tracks[i]);
  }
  return out;
}

// Each action gets the queue and the words after the action word.
using Action = std::string (*)(PrinterQueue&, const Words&);

// A missing word, an extra word and a bad number all end up as nullopt, so one test covers them
// together with the negative count. N replaces the feeder count; it is not added to it.
std::string Feeder(PrinterQueue& q, const Words& a) {
  const auto n = a.size() == 1 ? Number<int>(a[0]) : std::nullopt;
  if (!n || *n < 0) return Error("usage: feeder N (N >= 0)");
  q.printer().path.feeder = *n;
  return Ok("feeder " + std::to_string(*n));
}

std::string Ribbon(PrinterQueue& q, const Words& a) {
  if (a.size() != 1 || (a[0] != "out" && a[0] != "in")) return Error("usage: ribbon out|in");
  q.printer().ribbonIn = a[0] == "in";
  return Ok("ribbon " + a[0]);
}

std::string Head(PrinterQueue& q, const Words& a) {
  if (a.size() != 1 || (a[0] != "open" && a[0] != "close")) return Error("usage: head open|close");
  q.printer().headOpen = a[0] == "open";
  return Ok("head " + a[0]);
}

// Takes any number of words. They are joined with single spaces before unescaping, and with no
// words the unescaped empty text is stored.
std::string NextAnswer(PrinterQueue& q, const Words& a) {
  q.faults().portNextAnswer = Unescape(Join(a, 0, a.size()));
  return Ok("next answer set");
}

// A missing word and a bad word differ: "port fail" gets the default kErrorGenFailure, while "port
// fail 0" or "port fail x" gives nullopt, which the callers turn into an error reply.
std::optional<std::uint32_t> OptionalStatus(const Words& a, std::size_t at) {
  if (a.size() <= at) return kErrorGenFailure;
  const auto n = Number<std::uint32_t>(a[at]);
  return n && *n != 0 ? n : std::nullopt;
}

// Keeps two separate faults, one for "fail" and one for "fail-next". Setting one leaves the other
// as it was; "ok" clears both.
std::string Port(PrinterQueue& q, const Words& a) {
  if (a.size() == 1 && a[0] == "ok") {
    q.faults().portFail.reset();
    q.faults().portFailNext.reset();
    return Ok("port ok");
  }
  if (!a.empty() && a.size() <= 2 && (a[0] == "fail" || a[0] == "fail-next")) {
    const auto status = OptionalStatus(a, 1);
    if (!status) return Error("status must be a nonzero number");
    (a[0] == "fail" ? q.faults().portFail : q.faults().portFailNext) = *status;
    return Ok("port " + a[0] + " " + std::to_string(*status));
  }
  return Error("usage: port fail [STATUS] | fail-next [STATUS] | ok");
}

// Same status rules as Port, but with a single fault and so no "fail-next" form.
std::string Gdi(PrinterQueue& q, const Words& a) {
  if (a.size() == 1 && a[0] == "ok") {
    q.faults().gdiFail.reset();
    return Ok("gdi ok");
  }
  if (!a.empty() && a.size() <= 2 && a[0] == "fail") {
    const auto status = OptionalStatus(a, 1);
    if (!status) return Error("status must be a nonzero number");
    q.faults().gdiFail = *status;
    return Ok("gdi fail " + std::to_string(*status));
  }
  return Error("usage: gdi fail [STATUS] | ok");
}

std::string Encoder(PrinterQueue& q, const Words& a) {
  if (a.size() != 1 || (a[0] != "remove" && a[0] != "fit")) return Error("usage: encoder remove|fit");
  q.printer().encoder.fitted = a[0] == "fit";
  return Ok(a[0] == "fit" ? "encoder fitted" : "encoder removed");
}

// Three independent settings: whether the device is silent, the printer's status code, and the
// text of its next answer. Changing one leaves the other two alone.
std::string StatusDevice(PrinterQueue& q, const Words& a) {
  if (a.size() == 1 && (a[0] == "silent" || a[0] == "on")) {
    q.faults().statusSilent = a[0] == "silent";
    return Ok("status " + a[0]);
  }
  if (a.size() == 2 && a[0] == "code") {
    // The code may be negative. The reply repeats the word as typed, so "007" stores 7 and answers
    // "status code 007".
    const auto n = Number<int>(a[1]);
    if (!n) return Error("usage: status code N");
    q.printer().statusCode = *n;
    return Ok("status code " + a[1]);
  }
  // The text may run over several words, so there is no upper limit on the count here, unlike the
  // two forms above.
  if (!a.empty() && a[0] == "next-answer") {
    q.faults().statusNextAnswer = Unescape(Join(a, 1, a.size()));
    return Ok("status next answer set");
  }
  return Error("usage: status silent|on | code N | next-answer TEXT");
}

std::string Driver(PrinterQueue& q, const Words& a) {
  if (a.size() != 1 || (a[0] != "missing" && a[0] != "present")) {
    return Error("usage: driver missing|present");
  }
  std::string error;
  // The change can be refused; the text left in `error` then becomes the reply and no success is
  // reported.
  if (!q.SetDriverPresent(a[0] == "present", error)) return Error(error);
  return Ok("driver " + a[0]);
}

// A card still in the printer wins over the last ejected one, and the first word of the reply says
// which of the two was read.
std::string Tracks(PrinterQueue& q, const Words& a) {
  if (!a.empty()) return Error("usage: tracks");
  const CardPath& path = q.printer().path;
  if (path.card()) return Ok("in-printer " + TracksText(*path.card()));
  if (path.lastEjected()) return Ok("ejected " + TracksText(*path.lastEjected()));
  return Error("no card in the printer and none ejected");
}

// "2 cards in printed/Q: card-0001-front.png card-0001.txt | card-0002-front.png ...".
std::string Cards(PrinterQueue& q, const Words& a) {
  if (!a.empty()) return Error("usage: cards");
  const auto cards = q.printed().Cards();
  std::string s = std::to_string(cards.size()) + " cards in printed/" + q.name() + ":";
  // Files of one card are separated by spaces and cards by " |". With no cards the line ends at
  // the colon.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) s += " |";
    for (const std::string& file : cards[i]) s += " " + file;
  }
  return Ok(s);
}

std::string Reset(PrinterQueue& q, const Words& a) {
  if (!a.empty()) return Error("usage: reset");
  q.ResetPrinter();
  return Ok("printer reset");
}

// Builds one line of key=value pairs. Texts that may hold spaces are quoted, except the command
// list, which closes the line. A new key therefore has to go in before "last=".
std::string State(PrinterQueue& q, const Words& a) {
  if (!a.empty()) return Error("usage: state");
  const PrinterState& p = q.printer();
  const CardPath& path = p.path;
  const auto duplex = q.Duplex();
  const std::string_view condition = p.Condition();
  std::string s = "type=" + std::string(p.model->type) + " code=" + std::to_string(p.model->code);
  s += " card=" + std::string(PlaceName(path));
  // Side and offset describe a card, so both keys are absent while "card=none".
  if (path.card()) {
    s += " side=" + std::string(path.card()->backUp ? "back" : "front");
    s += " offset=" + std::to_string(path.offset());
  }
  s += " feeder=" + std::to_string(path.feeder);
  s += " ribbon=" + std::string(p.ribbonIn ? "in" : "out");
  s += " head=" + std::string(p.headOpen ? "open" : "closed");
  s += " encoder=" + std::string(p.encoder.fitted ? "fitted" : "none");
  s += " printed=" + std::to_string(path.printedCards);
  s += " ejected=" + std::to_string(path.ejected);
  s += " rejected=" + std::to_string(path.rejected);
  s += " panels=" + std::to_string(p.panelsPrinted);
  s += " mono=" + std::to_string(p.monoBuffer.Count()) + " varnish=" + std::to_string(p.varnishBuffer.Count());
  // "?" stands for a duplex setting that q.Duplex() could not give, which keeps it apart from a
  // real value.
  s += " duplex=" + (duplex ? std::to_string(*duplex) : std::string("?"));
  // An empty condition means ready. The bare word ready and a quoted condition cannot be mixed up;
  // the error field below uses "-" in the same way.
  s += " status=" + (condition.empty() ? std::string("ready") : Quoted(condition));
  s += " error=" + (p.lastError.empty() ? std::string("-") : Quoted(p.lastError));
  s += " drawn=" + std::to_string(p.drawnTexts);
  s += " gdi=" + Quoted(q.lastDrawOutcome());
  // Shows the lasting port fault. A pending "fail-next" does not appear in this line.
  s += " port=" + std::string(q.faults().portFail ? "fail" : "ok");
  s += " status-device=" + std::string(q.faults().statusSilent ? "silent" : "on");
  std::string last;
  for (const auto& command : p.lastCommands) {
    if (!last.empty()) last += '|';
    last += command;
  }
  s += " last=" + last;  // last, so the commands (which may hold spaces) end the line
  return Ok(s);
}

// Ties an action word to its function. The functions capture nothing, so plain pointers do and the
// table can be constexpr.
struct ActionEntry {
  std::string_view word;
  Action action;
};
// Both the help text and the dispatch in Control read this table, so a new action needs its
// function and one row here. Lookup takes the first match, so words must be unique.
constexpr std::array kActions{
    ActionEntry{"feeder", Feeder},
    ActionEntry{"ribbon", Ribbon},
    ActionEntry{"head", Head},
    ActionEntry{"next-answer", NextAnswer},
    ActionEntry{"port", Port},
    ActionEntry{"gdi", Gdi},
    ActionEntry{"encoder", Encoder},
    ActionEntry{"status", StatusDevice},
    ActionEntry{"driver", Driver},
    ActionEntry{"tracks", Tracks},
    ActionEntry{"cards", Cards},
    ActionEntry{"reset", Reset},
    ActionEntry{"state", State},
};

}  // namespace

// Station commands are tried before queue names. A line starting with "add" or "remove" is
// therefore taken as that command whatever the queues are called, while "help" and "list" count as
// commands when they stand alone.
std::string PrinterStation::Impl::Control(const Words& all) {
  // One leading "printer" is dropped if present, so "printer list" and "list" do the same.
  Words words(all.begin() + (!all.empty() && all[0] == "printer" ? 1 : 0), all.end());
  if (words.empty()) return Error("usage: printer list | add QUEUE TYPE | remove QUEUE | QUEUE ACTION ...");

  if (words[0] == "help" && words.size() == 1) {
    std::string out = "printer list | add QUEUE TYPE | remove QUEUE | QUEUE ACTION ..., ACTION one of";
    for (const ActionEntry& entry : kActions) out += " " + std::string(entry.word);
    return Ok(out + " (docs/station-sim-printers.md)");
  }
  if (words[0] == "list" && words.size() == 1) {
    std::string out = std::to_string(queues.size()) + (queues.size() == 1 ? " queue" : " queues");
    // The unique_ptrs are compared by address, which picks out the first queue: it follows ": "
    // and the later ones " | ". With no queues the reply is "0 queues".
    for (const auto& q : queues) out += (q == queues.front() ? ": " : " | ") + q->name();
    return Ok(out);
  }
  if (words[0] == "add") {
    // Three words are the least that leave a name between "add" and the type. In "add Front Desk
    // T" the name is "Front Desk" and the type is "T".
    if (words.size() < 3) return Error("usage: add QUEUE TYPE");
    const std::string name = Join(words, 1, words.size() - 1);
    // AddQueue answers with an error text, so an empty string is success here.
    if (const std::string problem = AddQueue(name, words.back()); !problem.empty()) return Error(problem);
    return Ok("added " + name);
  }
  if (words[0] == "remove") {
    const std::string name = Join(words, 1, words.size());
    // Searches the vector directly because erase needs an iterator, which the pointer from
    // FindQueue would not give.
    const auto it = std::find_if(queues.begin(), queues.end(),
                                 [&](const auto& q) { return q->name() == name; });
    if (it == queues.end()) return Error("unknown queue " + name);
    queues.erase(it);  // unplugged: connections closed, sockets and files removed
    // Called after the erase, so the queue is already gone from `queues` by the time the loop is
    // woken.
    Wake();
    return Ok("removed " + name);
  }

  // Tries the longest run first. With queues "Desk" and "Desk A", the line "Desk A state" fails as
  // a three-word name, then matches "Desk A" with the action "state"; "Desk" is not tried. `words`
  // is not empty here, and the loop ends at 1, before the unsigned counter could wrap.
  for (std::size_t take = words.size(); take >= 1; --take) {
    PrinterQueue* queue = FindQueue(Join(words, 0, take));
    if (!queue) continue;
    // The name used up every word. Returning here also keeps words[take] below inside the vector.
    if (take == words.size()) return Error("no action for " + queue->name());
    const auto it = std::find_if(kActions.begin(), kActions.end(),
                                 [&](const ActionEntry& e) { return e.word == words[take]; });
    if (it == kActions.end()) return Error("unknown action " + words[take]);
    // Passes on what follows the action word. That may be nothing, and each action checks its own
    // count.
    return it->action(*queue, Words(words.begin() + static_cast<std::ptrdiff_t>(take) + 1, words.end()));
  }
  return Error("unknown queue in: " + Join(words, 0, words.size()));
}

}  // namespace sim::printer
