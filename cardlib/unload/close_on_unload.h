// Closing an open session when the library is unloaded, where the platform lets a library
// do that safely; each platform's file is chosen by the build.
#pragma once

namespace cardlib {

// Called by iOpen after every open: from then on an unload of the library while the
// session is open first closes the session (CloseSessionOnUnload), where the platform allows.
void ArmCloseOnUnload();

// Closes the reader and the card-data library when a session is open; never throws.
void CloseSessionOnUnload() noexcept;

}  // namespace cardlib
