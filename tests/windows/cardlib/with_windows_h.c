/* A program that includes <windows.h> before TALV_Cardlib.h, as Windows programs do, and
 * loads GetVersion by name. Built as C here and as C++ (with_windows_h.cpp); it prints
 * the library's version text. */
#include <windows.h>

#include <stdio.h>

#define TALV_CARDLIB_NO_GETVERSION
#include "TALV_Cardlib.h"

int main(void) {
  HMODULE library = LoadLibraryA("TALV_Cardlib.dll");
  TALV_GetVersionFn version;
  char text[32] = {0};
  if (library == NULL) {
    printf("cannot load TALV_Cardlib.dll\n");
    return 1;
  }
  version = (TALV_GetVersionFn)(void*)GetProcAddress(library, "GetVersion");
  if (version == NULL || version(text) != TALV_OK) {
    printf("no GetVersion\n");
    FreeLibrary(library);
    return 1;
  }
  /* The system's GetVersion is still there under its own name. */
  printf("%s; system version word %s\n", text, GetVersion() != 0 ? "read" : "zero");
  FreeLibrary(library);
  return 0;
}
