// Linux: a library unloaded with its session open closes it first, so that no reader
// thread is left running in the reader library that the unload takes with it. The guard is
// a static made at the first iOpen, after the statics the open itself made in the reader
// libraries: its destructor runs on dlclose, and at exit before theirs are destroyed.
#include "cardlib/unload/close_on_unload.h"

namespace cardlib {

namespace {

struct CloseOnUnload {
  CloseOnUnload() = default;
  CloseOnUnload(const CloseOnUnload&) = delete;
  CloseOnUnload& operator=(const CloseOnUnload&) = delete;
  ~CloseOnUnload() { CloseSessionOnUnload(); }
};

}  // namespace

void ArmCloseOnUnload() { static CloseOnUnload guard; }

}  // namespace cardlib
