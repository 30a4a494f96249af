// Corvex's one reader link for the whole process: the channel, the frame engine and its
// receiver. The card exports reach the reader through this Exchanger.
#pragma once

#include "readerlink/exchanger.h"

namespace corvex {

// The process-wide engine of Corvex, as an Exchanger. Created on first use; every request
// on it returns 92 until OpenUsb has found the reader.
readerlink::Exchanger& Link();

}  // namespace corvex
