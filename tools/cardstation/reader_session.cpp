#include "reader_session.h"

#include <cstdio>
#include <utility>

#include "cli.h"

namespace cardstation {

std::optional<ReaderSession> ReaderSession::Open(int& exitCode) {
  std::string error;
  auto api = LoadCorvex(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    exitCode = kExitNoLibrary;
    return std::nullopt;
  }
  const int code = api->OpenUsb(0);
  if (code != 0) {
    std::fprintf(stderr, "cardstation: no reader answers: %s\n", ResultText(code).c_str());
    exitCode = kExitNoReader;
    return std::nullopt;
  }
  return ReaderSession(std::move(*api));
}

ReaderSession::ReaderSession(ReaderSession&& other) noexcept
    : api_(std::move(other.api_)), open_(std::exchange(other.open_, false)) {}

ReaderSession::~ReaderSession() {
  if (open_) api_.CloseUsb();
}

ScanResult ScanCard(const CorvexApi& api) {
  ScanResult result;
  // Mode 1 wakes a halted card too: the card a technician holds to the reader may have
  // been halted by the last program that used it.
  if ((result.code = api.M1_Request(1, &result.atqa)) != 0) return result;
  if ((result.code = api.M1_Anticoll(0, &result.serial)) != 0) return result;
  result.code = api.M1_Select(result.serial, &result.sak);
  return result;
}

}  // namespace cardstation
