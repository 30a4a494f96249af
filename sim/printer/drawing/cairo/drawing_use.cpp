// cairo and fontconfig keep caches for the life of the process; with the last user gone
// they are emptied (the next picture fills them again).
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "printer/card_drawing.h"

namespace sim::printer {
namespace {

std::mutex& UseMutex() {
  static std::mutex mutex;
  return mutex;
}
int users = 0;  // under UseMutex()

}  // namespace

DrawingUse::DrawingUse() {
  const std::lock_guard lock(UseMutex());
  ++users;
}

DrawingUse::~DrawingUse() {
  const std::lock_guard lock(UseMutex());
  if (--users > 0) return;
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace sim::printer
