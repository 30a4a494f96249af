// The bus that Marlex's exports reach in this test program.
#pragma once

#include "fake_hid.h"

namespace marlex_test {
fakehid::FakeHid& Bus();
}
