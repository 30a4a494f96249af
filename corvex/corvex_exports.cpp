#include "Corvex.h"
extern "C" int STATION_CALL M1_Config(void) { return 0; }
