/* A session on the simulated station's reader through the installed Marlex, built with
 * the flags pkg-config gives. Exit 0 when the firmware version is read. */
#include <stdio.h>

#include "Marlex.h"

int main(void) {
  char text[23] = {0};
  MarlexSession session = OpenUsb();
  if (!session) {
    printf("OpenUsb: no session\n");
    return 1;
  }
  const int code = getFirmwareVersion(session, text);
  CloseUsb(session);
  if (code != READER_OK) {
    printf("getFirmwareVersion: %d\n", code);
    return 1;
  }
  printf("firmware %s\n", text);
  return 0;
}
