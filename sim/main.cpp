// station-sim: serves a simulated issuing station on the virtual device bus until
// SIGTERM or SIGINT (Ctrl+C on Windows), or the control command "shutdown".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bus/control_client.h"
#include "bus/control_server.h"
#include "bus/transport.h"
#include "platform/stop_signal.h"
#include "station.h"
#include "util/hex.h"

#if CS_SIM_PRINTERS
#include "printer/printer_station.h"
#endif

namespace {

// Printed on standard output for --help, both for the server and for ctl.
constexpr const char* kUsage =
    "usage: station-sim --bus DIR [--product 5678|5689] [--card-dump FILE] [--no-reader]\n"
    "                  [--ch375] [--ch375-spin] [--psam-pin DIGITS] [--tcp]\n"
    "       station-sim ctl [--bus DIR] [COMMAND ...]\n"
    "       station-sim --help | --version\n"
    "\n"
    "Serves a simulated issuing station on the virtual device bus in DIR until SIGTERM\n"
    "or SIGINT (Ctrl+C), or until the control command shutdown. Point CARDSTATION_VBUS\n"
    "at DIR for the libraries to reach it.\n"
    "  --bus DIR          bus directory, created if missing\n"
    "  --tcp              serve every entry over loopback TCP as well (always so where\n"
    "                     there are no Unix-domain sockets, as on Windows)\n"
    "  --product ID       the reader's product id, 5678 (default) or 5689\n"
    "  --card-dump FILE   load the M1 card from a raw 1024-byte dump\n"
    "  --no-reader        start with the HID reader unplugged\n"
    "  --ch375            start with the CH375 reader plugged in (with --no-reader, the only one)\n"
    "  --ch375-spin       the CH375 reader waits busily before it blocks: 200 us for each\n"
    "                     next call, 3 ms for the next connection after one closes; quicker\n"
    "                     cycles, a busy core while the reader is in use\n"
    "  --psam-pin DIGITS  the PSAM PIN as hex digits, 1 to 8 bytes (default 9071)\n"
    "\n"
    "ctl sends COMMAND to the control socket of a running simulator (control, else\n"
    "control.tcp) and prints its answer (exit 0 on \"ok ...\", 1 on \"error ...\");\n"
    "without COMMAND it reads one command per line from standard input. DIR defaults\n"
    "to $CARDSTATION_VBUS. station-sim ctl help lists the commands.\n";

// Exit code 2 stands for a bad command line, in ctl mode too.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "station-sim: %s\nTry 'station-sim --help'.\n", what.c_str());
  return 2;
}

// "--name=value" is "--name value".
std::vector<std::string> SplitOptions(int argc, char** argv, int first) {
  std::vector<std::string> words;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    const auto eq = word.find('=');
    // Cuts at the first "=" only, so "--bus=/tmp/a=b" becomes "--bus" and "/tmp/a=b". Words that
    // do not begin with "--" stay whole.
    if (word.rfind("--", 0) == 0 && eq != std::string::npos) {
      words.push_back(word.substr(0, eq));
      words.push_back(word.substr(eq + 1));
    } else {
      words.push_back(word);
    }
  }
  return words;
}

// An empty text when the options are good, else what is wrong.
std::string ParseArgs(const std::vector<std::string>& words, sim::StationOptions& options) {
  // Options with a value take it with ++i, so the loop's own step then moves past both words.
  // Later options overwrite earlier ones.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& arg = words[i];
    const bool hasValue = i + 1 < words.size();
    if (arg == "--bus" && hasValue) {
      options.bus = words[++i];
    } else if (arg == "--product" && hasValue) {
      const std::string& value = words[++i];
      if (value != "5678" && value != "5689") return "--product must be 5678 or 5689, not " + value;
      // The id is read as hexadecimal: "5678" becomes 0x5678, which is 22136. The check above
      // leaves only two possible texts, so stoul cannot throw here.
      options.productId = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
    } else if (arg == "--card-dump" && hasValue) {
      options.cardDump = words[++i];
    } else if (arg == "--psam-pin" && hasValue) {
      const auto pin = sim::FromHex(words[++i]);
      // The limit counts bytes, not digits: "9071" is two bytes.
      if (!pin || pin->empty() || pin->size() > 8) {
        return "--psam-pin must be 1 to 8 bytes of hex digits, not " + words[i];
      }
      options.psamPin = *pin;
    } else if (arg == "--no-reader") {
      options.readerPlugged = false;
    } else if (arg == "--ch375") {
      options.ch375Plugged = true;
    } else if (arg == "--ch375-spin") {
      options.ch375Spin = true;
    } else if (arg == "--tcp") {
      options.forms.tcp = true;
    } else if (arg == "--bus" || arg == "--product" || arg == "--card-dump" || arg == "--psam-pin") {
      return arg + " needs a value";
    } else {
      return "unknown argument " + arg;
    }
  }
  // Checked last, so a bad option is reported before a missing --bus.
  return options.bus.empty() ? "--bus DIR is required" : "";
}

// station-sim ctl [--bus DIR] [COMMAND ...]
int RunCtl(const std::vector<std::string>& words) {
  std::filesystem::path bus;
  // The environment gives the default; a leading --bus replaces it.
  if (const char* env = std::getenv("CARDSTATION_VBUS")) bus = env;
  std::size_t first = 0;
  // --bus counts only as the first word. Anywhere later it is part of the command sent to the
  // simulator.
  if (!words.empty() && words[0] == "--bus") {
    if (words.size() < 2) return UsageError("--bus needs a value");
    bus = words[1];
    first = 2;
  }
  if (bus.empty()) return UsageError("ctl: no bus directory (--bus DIR or CARDSTATION_VBUS)");
  std::string error;
  auto client = sim::bus::ControlClient::Connect(bus, error);
  if (!client) {
    std::fprintf(stderr, "station-sim: ctl: %s\n", error.c_str());
    // Exit code 3 means there was no conversation with the simulator, apart from 1 for an "error"
    // answer and 2 for bad usage.
    return 3;
  }
  // Sends one line, prints the answer and turns it into an exit code: 0 for ok, 1 for another
  // answer, 3 when the connection is gone.
  const auto ask = [&](const std::string& line) {
    const auto answer = client->Ask(line);
    if (!answer) {
      std::fprintf(stderr, "station-sim: ctl: the simulator closed the connection\n");
      return 3;
    }
    std::printf("%s\n", answer->c_str());
    // Standard output is buffered when it is a pipe; the flush lets a calling program read each
    // answer before it sends its next command.
    std::fflush(stdout);
    return answer->rfind("ok", 0) == 0 ? 0 : 1;
  };
  if (first < words.size()) {
    std::string line;
    // Joins the words with single spaces, so "ctl a b" and the input line "a b" send the same
    // command.
    for (std::size_t i = first; i < words.size(); ++i) line += (line.empty() ? "" : " ") + words[i];
    return ask(line);
  }
  int result = 0;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
    // Strips the line ending, whether "\n" or "\r\n"; lines left empty are skipped without being
    // sent.
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    const int code = ask(line);
    // A lost connection ends the loop at once, as no later command could be answered.
    if (code == 3) return code;
    // Keeps the worst result: codes 0, 1, 0 give exit code 1, though the later commands still run.
    result = std::max(result, code);
  }
  return result;
}

}  // namespace

// Runs either the ctl client or the server. The server starts station, printers and control socket
// in that order, waits for a stop, then stops them in reverse. A failed start stops whatever
// already runs and exits with 1.
int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "ctl") {
    const auto words = SplitOptions(argc, argv, 2);
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return RunCtl(words);
  }
  // Looks for help and version before any option is checked, so they work even beside a bad option
  // or without --bus.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("station-sim %s\n", CARDSTATION_VERSION);
      return 0;
    }
  }
  sim::StationOptions options;
  if (const std::string error = ParseArgs(SplitOptions(argc, argv, 1), options); !error.empty()) {
    return UsageError(error);
  }
  platform::PrepareForStop();
  // Without Unix-domain sockets the TCP form is the only one.
  if (!sim::bus::SocketFormAvailable()) {
    options.forms.socket = false;
    options.forms.tcp = true;
  }
  const std::string busText = options.bus.string();

  std::error_code ec;
  // This overload reports failure through ec instead of throwing; a directory that already exists
  // is no error.
  std::filesystem::create_directories(options.bus, ec);
  if (ec) {
    std::fprintf(stderr, "station-sim: cannot create %s: %s\n", busText.c_str(),
                 ec.message().c_str());
    return 1;
  }

  std::string error;
  // The cookie must be in options.forms before the station, the printers and the control server
  // are built, because each is handed the forms in its constructor.
  if (options.forms.tcp) {
    const auto cookie = sim::bus::MakeCookie(options.bus, error);
    if (!cookie) {
      std::fprintf(stderr, "station-sim: %s\n", error.c_str());
      return 1;
    }
    options.forms.cookie = *cookie;
  }
  sim::Station station(options);
  if (!station.Start(error)) {
    std::fprintf(stderr, "station-sim: %s\n", error.c_str());
    return 1;
  }
#if CS_SIM_PRINTERS
  sim::printer::PrinterStation printers(options.bus, options.forms);
  if (!printers.Start(error)) {
    std::fprintf(stderr, "station-sim: printers: %s\n", error.c_str());
    station.Stop();
    return 1;
  }
#endif
  // The handler holds references to station and printers, so both are declared before the control
  // server and outlive it. The first word picks who answers; whatever is not "shutdown" alone or
  // "printer" goes to the station.
  sim::bus::ControlServer control(options.bus / "control", options.forms, [&](const std::string& line) {
    const auto words = sim::SplitWords(line);
    if (words.size() == 1 && words[0] == "shutdown") {
      // Only requests the stop. The teardown runs in main after WaitForStop, not in here, where
      // the handler would be stopping the server that is calling it.
      platform::RequestStop();
      return std::string("ok stopping");
    }
#if CS_SIM_PRINTERS
    if (!words.empty() && words[0] == "printer") return printers.Control(words);
#else
    if (!words.empty() && words[0] == "printer") return std::string("error no printers here");
#endif
    return station.Control(words);
  });
  // Started last, so no command can arrive before the station and the printers are up.
  if (!control.Start(error)) {
    std::fprintf(stderr, "station-sim: %s\n", error.c_str());
#if CS_SIM_PRINTERS
    printers.Stop();
#endif
    station.Stop();
    return 1;
  }
  // Printed once everything has started. With sockets only, no form is named after the directory.
  std::fprintf(stderr, "station-sim: serving %s%s\n", busText.c_str(),
               !options.forms.tcp ? "" : options.forms.socket ? " (sockets and TCP)" : " (TCP)");

  const std::string received = platform::WaitForStop();
  // Goes first, because its handler calls into the printers and the station.
  control.Stop();
#if CS_SIM_PRINTERS
  printers.Stop();
#endif
  station.Stop();
  std::fprintf(stderr, "station-sim: stopped (%s)\n", received.c_str());
  return 0;
}
