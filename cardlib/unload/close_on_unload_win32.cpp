// Windows: nothing is closed on unload. The only hook is the DLL's process detach, which
// runs under the loader lock, and ending the reader's thread there waits for that lock.
// The caller closes with iClose before FreeLibrary (docs/talv-cardlib.md).
#include "cardlib/unload/close_on_unload.h"

namespace cardlib {

void ArmCloseOnUnload() {}

}  // namespace cardlib
