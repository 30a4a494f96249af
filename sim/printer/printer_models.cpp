/*
 * Holds the fixed table of simulated printer types and turns one entry into the texts a host
 * identifies it by. FindModel hands out a pointer into the table, and the text builders take such
 * an entry and keep no state. The options text also depends on whether an encoder is fitted now,
 * which can differ from the entry's default.
 */
#include "printer_models.h"

#include <algorithm>
#include <array>

namespace sim::printer {
namespace {

constexpr std::array<PrinterModel, 9> kModels{{
    {"A1", 301, Family::A, false, false, 0xA301, "2.41"},
    {"A2", 302, Family::A, false, true, 0xA302, "2.41"},
    {"A3", 303, Family::A, true, true, 0xA303, "2.44"},
    {"B1", 411, Family::B, false, false, 0xB411, "5.02"},
    {"B2", 412, Family::B, false, true, 0xB412, "5.02"},
    {"B3", 413, Family::B, false, true, 0xB413, "5.07"},
    {"B4", 414, Family::B, true, true, 0xB414, "5.07"},
    {"C1", 521, Family::C, false, false, 0xC521, "1.10"},
    {"C2", 522, Family::C, false, true, 0xC522, "1.12"},
}};

}  // namespace

std::span<const PrinterModel> AllModels() { return kModels; }

const PrinterModel* FindModel(std::string_view type) {
  const auto it = std::find_if(kModels.begin(), kModels.end(),
                               [&](const PrinterModel& m) { return m.type == type; });
  // The pointer leads into a constant with static lifetime, so callers may keep it for as long as
  // they like.
  return it == kModels.end() ? nullptr : &*it;
}

std::string OptionsText(const PrinterModel& model, bool encoderFitted) {
  // Lower case throughout on purpose: the only capital letter allowed is the encoder's M.
  std::string text = model.family == Family::C ? std::string("card printer")
                                               : "model " + std::to_string(model.code);
  text += model.dualSided ? " dual-sided" : " single-sided";
  text += " 300dpi ribbon ymcko fw ";
  text += model.firmware;
  text += encoderFitted ? " opt:M" : " opt:-";
  return text;
}

std::string DeviceIdText(const PrinterModel& model) {
  return "MFG:Station Sim;CMD:ESC-CARD;MDL:Card Printer " + std::to_string(model.code) +
         ";CLS:PRINTER;DES:simulated card printer type " + std::string(model.type) + ";";
}

std::vector<std::uint8_t> DeviceIdAnswer(const PrinterModel& model) {
  const std::string text = DeviceIdText(model);
  // The length leaves out the final zero byte: for A1 the text has 97 characters, so length is 99,
  // and the answer starts 0x00 0x63 and is 100 bytes long.
  const std::size_t length = text.size() + 2;
  std::vector<std::uint8_t> answer(2 + text.size() + 1, 0);
  answer[0] = static_cast<std::uint8_t>(length >> 8);
  answer[1] = static_cast<std::uint8_t>(length & 0xFF);
  std::copy(text.begin(), text.end(), answer.begin() + 2);
  return answer;
}

}  // namespace sim::printer
