// The back end of this build; each build's back-end file defines it.
#pragma once

#include "cardlib/reader_backend.h"

namespace cardlib {

ReaderBackEnd& BuildBackEnd();

}  // namespace cardlib
