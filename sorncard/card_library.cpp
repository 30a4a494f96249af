/*
 * Builds the objects that every reader export works on. Members initialise in declaration order,
 * so the state and the link exist before the devices and logic built from them.
 */
#include "sorncard/card_library.h"

#include <string>

#include "platform/hid.h"
#include "platform/message_box.h"

namespace sorncard {
namespace {

void ShowToUser(const std::string& text) { platform::ShowMessageBox(text); }

}  // namespace

CardLibrary::CardLibrary()
    : hidLink(platform::SystemHid()),
      hid(state, hidLink, ShowToUser),
      ch375(state),
      api(state, hid, ch375, hidLink.Commands()) {}

CardLibrary& Library() {
  static CardLibrary* const library = new CardLibrary();
  return *library;
}

}  // namespace sorncard
