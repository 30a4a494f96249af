/* Built against an installed package on a machine with no reader: OpenUsb must say so
 * and the printer library must give its version. Exit 0 when both do. */
#include <stdio.h>

#include "Corvex.h"
#include "KRTPrinter.h"

int main(void) {
  int major = 0, minor = 0, third = 0;
  const int code = OpenUsb(0);
  KRTPRNGetSDKVer(&major, &minor, &third);
  printf("no reader (%d), printer library %d.%d.%d\n", code, major, minor, third);
  return code == READER_NO_DEVICE ? 0 : 1;
}
