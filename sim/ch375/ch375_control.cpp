// The station's "ch375" control commands: plugging the CH375 reader, its counters, the
// last request it took, its display, and faults on its answers.
#include <sstream>

#include "control_reply.h"
#include "station.h"

namespace sim {

std::string Station::Ch375(const Words& args) {
  static const char kUsage[] =
      "error usage: ch375 plug|unplug|status|last|lcd|delay MS|fault none|[after N] "
      "echo|check|short|silent [always]";
  if (args.empty()) return kUsage;
  if (args.size() == 1 && args[0] == "plug") {
    std::string error;
    return ch375Endpoint_.Open(error) ? Ok("plugged") : Error(error);
  }
  // Close joins the endpoint's thread, so this runs before mutex_ is taken: a handler waiting for
  // that lock would keep the join from returning. Unplugging a closed endpoint does nothing and
  // still answers "unplugged".
  if (args.size() == 1 && args[0] == "unplug") {
    ch375Endpoint_.Close();
    return Ok("unplugged");
  }
  if (args.size() == 2 && args[0] == "delay") {
    const auto ms = ParseNumber(args[1], kMaxAnswerDelayMs);
    if (!ms) return kUsage;
    ch375DelayMs_ = static_cast<int>(*ms);
    return Ok("delay " + std::to_string(*ms));
  }
  std::lock_guard lock(mutex_);
  if (args.size() == 1 && args[0] == "status") {
    const ch375::Ch375Counters& c = ch375Firmware_.Count();
    std::string fault = ch375::Describe(ch375Firmware_.PendingFault());
    // The status line separates its fields with spaces, so the fault must become a single word:
    // "after 2 echo always" is shown as "after:2:echo:always". The number is what remains of the
    // countdown, since the firmware decrements it in place.
    for (char& ch : fault) ch = ch == ' ' ? ':' : ch;
    std::ostringstream out;
    out << "ok ch375=" << (ch375Endpoint_.IsOpen() ? "plugged" : "unplugged")
        << " connections=" << ch375Endpoint_.Connections() << " calls=" << c.calls
        << " requests=" << c.requests << " resets=" << c.resets << " beeps=" << c.beeps
        << " last_beep=" << c.lastBeep << " timeouts=" << c.writeTimeout << "/"
        << c.readTimeout << " fault=" << fault;
    return out.str();
  }
  // The whole frame in hex, with its command code and any check byte; it stays empty until a first
  // request arrives.
  if (args.size() == 1 && args[0] == "last") return Ok(ToHex(ch375Firmware_.LastRequest()));
  if (args.size() == 1 && args[0] == "lcd") {
    const std::string& text = ch375Firmware_.LcdText();
    return Ok(ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  if (args[0] == "fault") {
    // With nothing after "fault" the word list is empty and the parser refuses it. A valid fault
    // replaces the pending one, countdown included.
    const auto fault = ch375::ParseCh375Fault(Words(args.begin() + 1, args.end()));
    if (!fault) return kUsage;
    ch375Firmware_.SetFault(*fault);
    return Ok(ch375::Describe(*fault));
  }
  return kUsage;
}

}  // namespace sim
