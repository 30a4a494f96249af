// The values of the reader-library build.
#pragma once

#include "cardlib/reader_backend.h"

namespace cardlib {

inline BuildValues CorvexBuildValues(const char* cardDataLibraryFile) {
  // The initializers must keep the order in which BuildValues declares its members. With pieceSize
  // 128, a binary access of 300 bytes travels as 128, 128 and 44; psamPinBytes 2 means a PIN text
  // of four hex digits.
  return BuildValues{
      .versionText = "TALV Card Dll Ver 0.92",
      .pieceSize = 128,
      .psamPinBytes = 2,
      .psamPinDefault = "9071",
      .firstRecordFromCaller = false,
      .cardTypeUnknownAtStart = false,
      .searchBeforeActivation = false,
      .scanCardTakesSerial = false,
      .atsFactorRule = AtsFactorRule::kBytesNineToSixteen,
      .psamResetSelectsMasterFile = false,
      .cardDataLibraryFile = cardDataLibraryFile,
      .cardDataNames = {"bProbe", "iOpen", "iClose", "iScanCard", "iRead", "iWrite",
                        "iChangePwdEx"},
  };
}

}  // namespace cardlib
