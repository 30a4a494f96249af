// The private bus of this test program. The platform layer reads CARDSTATION_VBUS once
// per process, so every test's simulator serves the same folder, one after another.
#pragma once

#include <string>

namespace readertest {

const std::string& BusDir();

}  // namespace readertest
