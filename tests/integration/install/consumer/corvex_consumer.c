/* Opens the reader of the simulated station through the installed Corvex and asks
 * the installed KRTPrinter for its version. Exit 0 when both answer as documented. */
#include <stdio.h>

#include "Corvex.h"
#include "KRTPrinter.h"

int main(void) {
  unsigned char record[30] = {0};
  int major = 0, minor = 0, third = 0;
  int code = OpenUsb(0);
  if (code != READER_OK) {
    printf("OpenUsb: %d\n", code);
    return 1;
  }
  code = ReadStatus(record);
  CloseUsb();
  if (code != READER_OK) {
    printf("ReadStatus: %d\n", code);
    return 1;
  }
  KRTPRNGetSDKVer(&major, &minor, &third);
  printf("firmware %.22s, printer library %d.%d.%d\n", (const char*)record + 8, major, minor,
         third);
  return 0;
}
