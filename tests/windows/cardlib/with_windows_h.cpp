// The same program compiled as C++.
#include "with_windows_h.c"
