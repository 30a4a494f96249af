/*
 * Joins the simulated devices to their two bus endpoints and to a text control interface. Reports
 * and CH375 blocks arrive through callbacks that run the firmware models, while Control picks a
 * handler by the first word of a command and returns its reply as text. Both sides work on the
 * same firmware object, so callbacks and handlers take mutex_ around their work on it. Start
 * prepares the card and PSAM state before it opens an endpoint, so that the first request already
 * finds it in place.
 */
#include "station.h"

#include <cstdio>
#include <sstream>
#include <thread>

#include "control_reply.h"

namespace sim {

namespace {

// How long the CH375 endpoint watches for what comes next when asked to spin: the three
// calls of a cycle follow each other within tens of microseconds, and the next cycle's
// connection comes after the host's 2 ms pause between cycles.
constexpr ch375::Ch375Spin kCh375Spin{std::chrono::microseconds{200},
                                      std::chrono::microseconds{3000}};

// The product id is padded to four hex digits, so 0x00ab gives "1234_00ab". Status relies on the
// five-character prefix when it cuts the id back out.
std::string EndpointName(std::uint16_t productId) {
  char name[16];
  std::snprintf(name, sizeof name, "1234_%04x", productId);
  return name;
}

}  // namespace

// Splits at any run of whitespace. Quotes have no special meaning, so a file name with a space
// becomes two words, and a blank line gives an empty list, which Control answers with an error.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Control, Help and Usage all read this table, so a new command needs just one entry here. The
// first matching name wins, and the order is the one Help prints.
const Station::Command Station::kCommands[] = {
    {"help", "help", &Station::Help},
    {"ping", "ping", &Station::Ping},
    {"status", "status", &Station::Status},
    {"reader", "reader plug|unplug", &Station::Reader},
    {"m1", "m1 present|remove|serial|load FILE|save FILE|block N|setblock N HEX", &Station::M1},
    {"cpu", "cpu present|remove|records PATH|signed PATH|binary PATH|fault mac|none|fresh|"
            "ats HEX|default",
     &Station::Cpu},
    {"psam", "psam insert|remove SLOT|pin DIGITS|fault cipher SW|none", &Station::Psam},
    {"apdu", "apdu psam SLOT|rf queue HEX|last", &Station::Apdu},
    {"fault", "fault [after N] none|late MS|drop|header|lengthcheck|checksum|echo|status N|"
              "inserted|removed|oversize|flip POS MASK",
     &Station::SetFault},
    {"account", "account", &Station::Account},
    {"delay", "delay MS", &Station::Delay},
    {"ch375", "ch375 plug|unplug|status|last|lcd|fault ...", &Station::Ch375},
};

// The callbacks capture this and run the firmware under mutex_, which keeps bus traffic and
// control commands from interleaving inside a model.
Station::Station(StationOptions options)
    : options_(std::move(options)),
      firmware_(options_.productId),
      endpoint_(options_.bus / "hid" / EndpointName(options_.productId), options_.forms,
                [this](const reader::Report& report) {
                  std::lock_guard lock(mutex_);
                  auto out = firmware_.Handle(report);
                  // The delay is added to what each report already carries, so a late answer set
                  // up by a fault stays late by that much more. Nothing sleeps here, and the lock
                  // is released at once.
                  for (reader::Outgoing& answer : out) answer.delay += answerDelay_;
                  return out;
                }),
      ch375Firmware_([this]() -> cards::M1Card* {
        // The CH375 side works on the same M1 card as the reader, so a block changed through one
        // is seen by the other. Null stands for a card that is away.
        return firmware_.M1Present() ? &firmware_.M1() : nullptr;
      }),
      ch375Endpoint_(options_.bus / "ch375" / "plx0", options_.forms, [this](const Bytes& block) {
        std::optional<Bytes> back;
        {
          // The inner scope ends the lock before the sleep below; holding it longer would stall
          // the reader and the control commands for the whole delay. The delay itself is read
          // without the lock.
          std::lock_guard lock(mutex_);
          back = ch375Firmware_.Call(block);
        }
        // A slow reader: the reply leaves later, and so does everything behind it.
        if (const int ms = ch375DelayMs_.load(); ms > 0 && back) {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return back;
      }, options_.ch375Spin ? kCh375Spin : ch375::Ch375Spin{}) {}

// Returns false with the reason in error at the first step that fails. A device configured as
// unplugged is not opened, and that counts as success.
bool Station::Start(std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(options_.bus / "hid", ec);
  // The error code is tested rather than the return value, because create_directories also returns
  // false when the directory already exists.
  if (ec) {
    error = "cannot create " + (options_.bus / "hid").string() + ": " + ec.message();
    return false;
  }
  if (options_.cardDump && !firmware_.M1().LoadDump(*options_.cardDump, error)) return false;
  {
    std::lock_guard lock(mutex_);
    ApplyPsamPin();
  }
  if (options_.ch375Plugged && !ch375Endpoint_.Open(error)) return false;
  return !options_.readerPlugged || endpoint_.Open(error);
}

void Station::Stop() {
  endpoint_.Close();
  ch375Endpoint_.Close();
}

// The handler gets the words after the command name, so its args[0] is the first argument: "m1
// block 5" reaches M1 as "block", "5".
std::string Station::Control(const Words& words) {
  if (words.empty()) return Error("empty command");
  for (const Command& command : kCommands) {
    if (words[0] == command.name) {
      return (this->*(command.run))(Words(words.begin() + 1, words.end()));
    }
  }
  return Error("unknown command " + words[0] + " (try help)");
}

// Looks up the usage text by command name; a name that is not in the table falls back to pointing
// at help.
std::string Station::Usage(const char* name) {
  for (const Command& command : kCommands) {
    if (std::string(command.name) == name) return Error(std::string("usage: ") + command.usage);
  }
  return Error("usage: help");
}

// Goes straight to the endpoint rather than through the firmware callback, so the answer delay is
// not added to a notification.
void Station::Notify(std::uint8_t kind) {
  endpoint_.Send(reader::BuildNotification(kind));
}

std::string Station::Help(const Words&) {
  std::string text;
  for (const Command& command : kCommands) text += std::string(text.empty() ? "" : "; ") + command.usage;
  // The last two have no entry in kCommands, so they are named by hand; Control itself would
  // answer them as unknown.
  return Ok(text + "; printer ...; shutdown");
}

std::string Station::Ping(const Words&) { return Ok("pong"); }

// The reply is a single line of key=value words separated by spaces, all gathered under one lock
// so that the firmware's counters and card states belong to the same moment.
std::string Station::Status(const Words&) {
  std::lock_guard lock(mutex_);
  const reader::Counters& c = firmware_.Count();
  std::ostringstream out;
  out << "reader=" << (endpoint_.IsOpen() ? "plugged" : "unplugged")
      << " product=" << EndpointName(firmware_.ProductId()).substr(5)
      << " connections=" << endpoint_.Connections() << " requests=" << c.requests
      << " answers=" << c.answers << " bad_frames=" << c.badFrames
      << " lost=" << endpoint_.Lost() << " beeps=" << c.beeps << " last_beep=" << c.lastBeep
      << " led=" << c.ledState << " fw_blocks=" << c.firmwareBlocks
      << " fw_bytes=" << c.firmwareBytes << " delay=" << answerDelay_.count()
      << " m1=" << (firmware_.M1Present() ? "present" : "away")
      << " cpu=" << (firmware_.CpuPresent() ? "present" : "away") << " psam=";
  std::string slots;
  for (unsigned slot = 1; slot <= reader::kPsamSlots; ++slot) {
    // Psam returns null for an empty slot, so just the filled ones are listed: modules in 1 and 3
    // give "1,3".
    if (firmware_.Psam(slot)) slots += (slots.empty() ? "" : ",") + std::to_string(slot);
  }
  out << (slots.empty() ? "none" : slots) << " fault=";
  std::string fault = reader::Describe(firmware_.PendingFault());
  // A fault description may contain spaces, which would split the value into several words; colons
  // keep it in one piece.
  for (char& ch : fault) ch = ch == ' ' ? ':' : ch;
  out << fault;
  return Ok(out.str());
}

std::string Station::Reader(const Words& args) {
  if (args.size() != 1) return Error("usage: reader plug|unplug");
  if (args[0] == "plug") {
    std::string error;
    return endpoint_.Open(error) ? Ok("plugged") : Error(error);
  }
  if (args[0] == "unplug") {
    endpoint_.Close();
    return Ok("unplugged");
  }
  return Error("usage: reader plug|unplug");
}

std::string Station::M1(const Words& args) {
  std::lock_guard lock(mutex_);
  if (args.size() == 1 && args[0] == "present") {
    // PresentM1 returns false when the card was already there, so repeating the command still
    // replies "present" but sends the host no second insertion notice. Removal works the same way.
    if (firmware_.PresentM1()) Notify(reader::kCardInserted);
    return Ok("present");
  }
  if (args.size() == 1 && args[0] == "remove") {
    if (firmware_.RemoveM1()) Notify(reader::kCardRemoved);
    return Ok("away");
  }
  if (args.size() == 1 && args[0] == "serial") {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", firmware_.M1().Serial());
    return Ok(text);
  }
  if (args.size() == 2 && (args[0] == "load" || args[0] == "save")) {
    std::string error;
    // Loading and saving work on the card's memory whether or not it is on the reader, since that
    // memory is kept while the card is away.
    const bool done = args[0] == "load" ? firmware_.M1().LoadDump(args[1], error)
                                        : firmware_.M1().SaveDump(args[1], error);
    return done ? Ok(args[1]) : Error(error);
  }
  if ((args.size() == 2 && args[0] == "block") || (args.size() == 3 && args[0] == "setblock")) {
    const auto block = ParseNumber(args[1], cards::kBlockCount - 1);
    if (!block) return Error("block number 0-63 expected");
    if (args[0] == "block") return Ok(ToHex(firmware_.M1().Memory()[*block].data(), 16));
    const auto data = FromHex(args[2]);
    // The size must be checked before the copy below, because the target block is a fixed array
    // and the hex text can have another length.
    if (!data || data->size() != cards::kBlockSize) return Error("16 bytes of hex expected");
    cards::Block raw{};
    std::copy(data->begin(), data->end(), raw.begin());
    firmware_.M1().SetBlockRaw(static_cast<unsigned>(*block), raw);
    return Ok();
  }
  return Error("usage: m1 present|remove|serial|load FILE|save FILE|block N|setblock N HEX");
}

std::string Station::Cpu(const Words& args) {
  std::lock_guard lock(mutex_);
  if (args.size() == 1 && args[0] == "present") {
    if (firmware_.PresentCpu()) Notify(reader::kCardInserted);
    return Ok("present");
  }
  if (args.size() == 1 && args[0] == "remove") {
    if (firmware_.RemoveCpu()) Notify(reader::kCardRemoved);
    return Ok("away");
  }
  // Whatever is not a plain present or remove goes on to CpuModel, with mutex_ still held.
  return CpuModel(args);
}

std::string Station::Psam(const Words& args) {
  std::lock_guard lock(mutex_);
  if (args.size() == 2 && (args[0] == "insert" || args[0] == "remove")) {
    const auto slot = ParseNumber(args[1], reader::kPsamSlots);
    if (slot && firmware_.SetPsam(static_cast<unsigned>(*slot), args[0] == "insert")) {
      // Runs after each successful slot change, as it does in Start, so the configured PIN is
      // applied again once a module has been inserted.
      ApplyPsamPin();
      return Ok();
    }
    return Error("slot 1-" + std::to_string(reader::kPsamSlots) + " expected");
  }
  return PsamModel(args);
}

std::string Station::Apdu(const Words& args) {
  std::lock_guard lock(mutex_);
  cards::IsoCard* card = nullptr;
  // Index of the word after the card's address: 1 for "rf", 2 for "psam SLOT". In "apdu psam 1
  // queue 9000" next is 2, and the four words match next + 2.
  std::size_t next = 1;
  if (!args.empty() && args[0] == "rf") {
    // The CPU card model can be reached even while it is out of the field, so answers can be
    // queued before it is presented.
    card = &firmware_.Cpu();
  } else if (args.size() >= 2 && args[0] == "psam") {
    const auto slot = ParseNumber(args[1], reader::kPsamSlots);
    if (!slot || !(card = firmware_.Psam(static_cast<unsigned>(*slot)))) {
      return Error("no module in that slot");
    }
    next = 2;
  }
  if (card && args.size() == next + 1 && args[next] == "last") {
    return Ok(ToHex(card->LastCommand()));
  }
  if (card && args.size() == next + 2 && args[next] == "queue") {
    const auto answer = FromHex(args[next + 1]);
    // The two status bytes are mandatory, and 258 leaves room for 256 data bytes before them.
    if (!answer || answer->size() < 2 || answer->size() > 258) {
      return Error("answer of 2 to 258 hex bytes expected (data and status word)");
    }
    card->QueueAnswer(*answer);
    return Ok();
  }
  return Error("usage: apdu psam SLOT|rf queue HEX|last");
}

std::string Station::SetFault(const Words& args) {
  // Parsing needs no shared state, so it comes before the lock; text that does not parse leaves
  // the pending fault as it was.
  const auto fault = reader::ParseFault(args);
  if (!fault) return Error("usage: fault [after N] none|late MS|drop|header|lengthcheck|checksum|"
                           "echo|status N|inserted|removed|oversize|flip POS MASK");
  std::lock_guard lock(mutex_);
  firmware_.SetFault(*fault);
  return Ok(reader::Describe(*fault));
}

std::string Station::Account(const Words&) {
  std::lock_guard lock(mutex_);
  const auto& record = firmware_.Account();
  if (!record) return Ok("none");
  std::ostringstream out;
  // The cast makes the stream print a number, since a uint8_t would come out as a character. The
  // text fields are shown in hex so that spaces or unprintable bytes in them cannot break up the
  // reply.
  out << "first=" << unsigned{record->first} << " data=" << ToHex(record->data)
      << " text18=" << ToHex(Bytes(record->text18.begin(), record->text18.end()))
      << " text12=" << ToHex(Bytes(record->text12.begin(), record->text12.end()))
      << " text7=" << ToHex(Bytes(record->text7.begin(), record->text7.end()))
      << " tail=" << ToHex(record->tail);
  return Ok(out.str());
}

// Every answer from now on leaves this long after its request, as a slow device's would.
std::string Station::Delay(const Words& args) {
  // A missing or surplus argument takes the same path as a bad number and leaves the current delay
  // unchanged. Zero is accepted and switches the delay off.
  const auto ms = args.size() == 1 ? ParseNumber(args[0], kMaxAnswerDelayMs) : std::nullopt;
  if (!ms) return Error("usage: delay MS (0-" + std::to_string(kMaxAnswerDelayMs) + ")");
  std::lock_guard lock(mutex_);
  answerDelay_ = std::chrono::milliseconds(*ms);
  return Ok(std::to_string(*ms));
}

}  // namespace sim
