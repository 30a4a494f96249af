// The entry points pcscd calls (ifdhandler.h, version 3), each a thin call into the one
// StationDriver of the process. Logical unit numbers: the reader in the high 16 bits, the
// slot in the low 16. Nothing thrown leaves an entry point.
// pcsc-lite's headers declare the entry points without C linkage of their own.
extern "C" {
#include <PCSC/ifdhandler.h>
#include <PCSC/reader.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "pcsc/station_driver.h"

namespace {

using pcsc::Outcome;

// Never destroyed: pcscd may end with the driver loaded and a receiver thread running.
pcsc::StationDriver& Driver() {
  static pcsc::StationDriver* const driver = new pcsc::StationDriver(&pcsc::SystemHidFor);
  return *driver;
}

// The driver serves the one reader of its reader.conf entry; the reader number of the
// first slot opened is that reader's.
std::mutex readerMutex;
std::optional<DWORD> readerNumber;

std::optional<std::size_t> SlotOf(DWORD lun) {
  const DWORD reader = lun >> 16;
  const DWORD slot = lun & 0xFFFF;
  std::lock_guard lock(readerMutex);
  if (slot >= pcsc::kSlots || !readerNumber || *readerNumber != reader) return std::nullopt;
  return slot;
}

RESPONSECODE Open(DWORD lun, const char* deviceName) {
  {
    std::lock_guard lock(readerMutex);
    if (!readerNumber) readerNumber = lun >> 16;
  }
  const std::optional<std::size_t> slot = SlotOf(lun);
  if (!slot) return IFD_COMMUNICATION_ERROR;
  return Driver().OpenSlot(*slot, deviceName != nullptr ? deviceName : "") == Outcome::kOk
             ? IFD_SUCCESS
             : IFD_COMMUNICATION_ERROR;
}

template <typename Call>
RESPONSECODE Guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return IFD_COMMUNICATION_ERROR;
  }
}

// A one-byte capability value.
RESPONSECODE ByteValue(std::uint8_t value, PDWORD length, PUCHAR out) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  *length = 1;
  *out = value;
  return IFD_SUCCESS;
}

}  // namespace

extern "C" {

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  return Guarded([&] { return Open(Lun, DeviceName); });
}

RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD /*Channel*/) {
  return Guarded([&] { return Open(Lun, nullptr); });
}

RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  return Guarded([&]() -> RESPONSECODE {
    const std::optional<std::size_t> slot = SlotOf(Lun);
    if (!slot) return IFD_COMMUNICATION_ERROR;
    Driver().CloseSlot(*slot);
    // With every slot closed the reader may come back under another number.
    bool anyOpen = false;
    for (std::size_t s = 0; s < pcsc::kSlots; ++s) anyOpen = anyOpen || Driver().SlotOpen(s);
    if (!anyOpen) {
      std::lock_guard lock(readerMutex);
      readerNumber.reset();
    }
    return IFD_SUCCESS;
  });
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  return Guarded([&]() -> RESPONSECODE {
    const std::optional<std::size_t> slot = SlotOf(Lun);
    if (!slot || Length == nullptr || Value == nullptr) return IFD_COMMUNICATION_ERROR;
    switch (Tag) {
      case TAG_IFD_ATR:
      case SCARD_ATTR_ATR_STRING: {
        const pcsc::Bytes atr = Driver().Atr(*slot);
        if (*Length < atr.size()) return IFD_ERROR_INSUFFICIENT_BUFFER;
        std::copy(atr.begin(), atr.end(), Value);
        *Length = static_cast<DWORD>(atr.size());
        return IFD_SUCCESS;
      }
      case TAG_IFD_SLOTS_NUMBER:
        return ByteValue(static_cast<std::uint8_t>(pcsc::kSlots), Length, Value);
      case TAG_IFD_SIMULTANEOUS_ACCESS:
        return ByteValue(1, Length, Value);
      case TAG_IFD_THREAD_SAFE:
      case TAG_IFD_SLOT_THREAD_SAFE:
        return ByteValue(0, Length, Value);
      default:
        return IFD_ERROR_TAG;
    }
  });
}

RESPONSECODE IFDHSetCapabilities(DWORD /*Lun*/, DWORD /*Tag*/, DWORD /*Length*/,
                                 PUCHAR /*Value*/) {
  return IFD_NOT_SUPPORTED;
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR /*Flags*/,
                                       UCHAR /*PTS1*/, UCHAR /*PTS2*/, UCHAR /*PTS3*/) {
  if (!SlotOf(Lun)) return IFD_COMMUNICATION_ERROR;
  // The reader carries whole APDUs whatever the card's protocol.
  return Protocol == SCARD_PROTOCOL_T0 || Protocol == SCARD_PROTOCOL_T1
             ? IFD_SUCCESS
             : IFD_PROTOCOL_NOT_SUPPORTED;
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  return Guarded([&]() -> RESPONSECODE {
    const std::optional<std::size_t> slot = SlotOf(Lun);
    if (!slot || AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    if (Action == IFD_POWER_DOWN) {
      *AtrLength = 0;
      return Driver().PowerDown(*slot) == Outcome::kOk ? IFD_SUCCESS : IFD_ERROR_POWER_ACTION;
    }
    if (Action != IFD_POWER_UP && Action != IFD_RESET) return IFD_NOT_SUPPORTED;
    pcsc::Bytes atr;
    switch (Driver().PowerUp(*slot, atr)) {
      case Outcome::kOk:
        break;
      case Outcome::kNoCard:
        *AtrLength = 0;
        return IFD_ICC_NOT_PRESENT;
      default:
        *AtrLength = 0;
        return IFD_ERROR_POWER_ACTION;
    }
    if (Atr == nullptr || atr.size() > MAX_ATR_SIZE) return IFD_ERROR_POWER_ACTION;
    std::copy(atr.begin(), atr.end(), Atr);
    *AtrLength = static_cast<DWORD>(atr.size());
    return IFD_SUCCESS;
  });
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer,
                               DWORD TxLength, PUCHAR RxBuffer, PDWORD RxLength,
                               PSCARD_IO_HEADER RecvPci) {
  return Guarded([&]() -> RESPONSECODE {
    const std::optional<std::size_t> slot = SlotOf(Lun);
    if (!slot || RxLength == nullptr || RxBuffer == nullptr ||
        (TxBuffer == nullptr && TxLength != 0)) {
      return IFD_COMMUNICATION_ERROR;
    }
    pcsc::Bytes answer;
    const Outcome outcome = Driver().Transmit(*slot, {TxBuffer, TxLength}, answer);
    if (outcome != Outcome::kOk) {
      *RxLength = 0;
      return outcome == Outcome::kNoCard ? IFD_ICC_NOT_PRESENT : IFD_COMMUNICATION_ERROR;
    }
    if (answer.size() > *RxLength) {
      *RxLength = 0;
      return IFD_ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(answer.begin(), answer.end(), RxBuffer);
    *RxLength = static_cast<DWORD>(answer.size());
    if (RecvPci != nullptr) {
      RecvPci->Protocol = SendPci.Protocol;
      RecvPci->Length = 0;
    }
    return IFD_SUCCESS;
  });
}

RESPONSECODE IFDHControl(DWORD /*Lun*/, DWORD /*dwControlCode*/, PUCHAR /*TxBuffer*/,
                         DWORD /*TxLength*/, PUCHAR /*RxBuffer*/, DWORD /*RxLength*/,
                         LPDWORD pdwBytesReturned) {
  // The reader has no features of its own to offer (no PIN pad, no escape commands).
  if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
  return IFD_ERROR_NOT_SUPPORTED;
}

RESPONSECODE IFDHICCPresence(DWORD Lun) {
  return Guarded([&]() -> RESPONSECODE {
    const std::optional<std::size_t> slot = SlotOf(Lun);
    if (!slot) return IFD_COMMUNICATION_ERROR;
    return Driver().Present(*slot) ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
  });
}

}  // extern "C"
