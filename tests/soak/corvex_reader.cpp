/*
 * Calls Corvex's exports to run three card operations and judges each by comparing the returned
 * data with expected bytes. An Outcome separates a refusal, which carries the failing call's
 * nonzero code, from code 0 with wrong data. LearnAnswers has to run before Run's verdicts mean
 * anything, because it fills the expected bytes that the operations compare against.
 */
#include "corvex_reader.h"

#include <cstring>

#include "Corvex.h"
#include "soak_station.h"

namespace soak {
namespace {

// Takes the function type from the declaration in Corvex.h and refers to library_, so it works
// only inside CorvexReader's members.
#define CORVEX_CALL(name) Export<decltype(&::name)>(library_, #name)

const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kSelectFile18{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x18};
// The last byte asks for 0xF0 = 240 bytes; with the two status bytes the response is 242 long,
// which still fits a one-byte length.
const Bytes kReadBinary240{0x00, 0xB0, 0x00, 0x00, 0xF0};

// Five header bytes, the last announcing 145 data bytes, then data counting up from 0x30 to 0xC0:
// 150 in all.
Bytes LongPsamApdu() {
  Bytes apdu{0x00, 0xA4, 0x00, 0x00, 145};
  for (std::uint8_t i = 0; apdu.size() < 150; ++i) apdu.push_back(static_cast<std::uint8_t>(0x30 + i));
  return apdu;
}

}  // namespace

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::M1Read: return "m1-read";
    case Operation::CpuFileRead: return "cpu-file-read";
    case Operation::PsamLongApdu: return "psam-long-apdu";
  }
  return "?";
}

unsigned AnswersOf(Operation operation) {
  switch (operation) {
    case Operation::M1Read: return 3;        // search, authenticate, read
    case Operation::CpuFileRead: return 8;   // activate, select, read in six pieces
    case Operation::PsamLongApdu: return 6;  // select slot, reset, four command pieces
  }
  return 0;
}

CorvexReader::CorvexReader(const char* path) : library_(Load(path)) {}

int CorvexReader::Open() { return CORVEX_CALL(OpenUsb)(0); }
int CorvexReader::Close() { return CORVEX_CALL(CloseUsb)(); }
int CorvexReader::Beep() { return CORVEX_CALL(Beeps)(10); }

Outcome CorvexReader::Run(Operation operation) {
  switch (operation) {
    case Operation::M1Read: return M1Read();
    case Operation::CpuFileRead: return CpuFileRead();
    case Operation::PsamLongApdu: return PsamLongApdu();
  }
  return {};
}

bool CorvexReader::LearnAnswers(const Bytes& m1Block4) {
  block4_ = m1Block4;
  file_.clear();
  for (int i = 0; i < 240; ++i) file_.push_back(static_cast<std::uint8_t>(i));
  // The status bytes stay in the expected answer because CpuFileRead compares the whole response,
  // status included.
  file_.insert(file_.end(), {0x90, 0x00});
  // The PSAM's answer to the long APDU is whatever its card model says; learnt once.
  psamResponse_.clear();
  const Outcome psam = PsamLongApdu();
  // While learning, PsamLongApdu compares its response with itself, so its `right` proves nothing;
  // the code and the two-byte length are checked instead.
  return M1Read().right && CpuFileRead().right && psam.code == 0 && psamResponse_.size() == 2;
}

Outcome CorvexReader::M1Read() {
  unsigned int serial = 0;
  if (const int code = CORVEX_CALL(M1_SearchCard)(0, &serial)) return {code, false};
  if (const int code = CORVEX_CALL(M1_DirectAuthKey)(0, 1, kTransportKey)) return {code, false};
  unsigned char block[16];
  // The filler keeps stale stack bytes from being taken for data if the call returns 0 without
  // writing the block.
  std::memset(block, 0xEE, sizeof block);
  if (const int code = CORVEX_CALL(M1_ReadCard)(4, block)) return {code, false};
  return {0, serial == 0x4A3B2C1D && Bytes(block, block + 16) == block4_};
}

Outcome CorvexReader::CpuFileRead() {
  unsigned char length = 0;
  unsigned char buffer[256];
  if (const int code = CORVEX_CALL(RF_SC_RATS)(&length, buffer)) return {code, false};
  if (length == 0 || buffer[0] != length) return {0, false};  // the ATS begins with its own length
  if (const int code = CORVEX_CALL(RF_SC_SendData)(static_cast<int>(kSelectFile18.size()),
                                                   kSelectFile18.data(), &length, buffer)) {
    return {code, false};
  }
  if (Bytes(buffer, buffer + length) != Bytes{0x90, 0x00}) return {0, false};
  // Clears away the ATS and the select response, so that leftovers cannot count as file data.
  std::memset(buffer, 0xEE, sizeof buffer);
  if (const int code = CORVEX_CALL(RF_SC_SendData)(static_cast<int>(kReadBinary240.size()),
                                                   kReadBinary240.data(), &length, buffer)) {
    return {code, false};
  }
  return {0, Bytes(buffer, buffer + length) == file_};
}

Outcome CorvexReader::PsamLongApdu() {
  if (const int code = CORVEX_CALL(PSAM_Select)(1)) return {code, false};
  unsigned char length = 0;
  unsigned char buffer[256];
  if (const int code = CORVEX_CALL(PSAM_RATS)(1, &length, buffer)) return {code, false};
  if (length == 0 || buffer[0] != 0x3B) return {0, false};
  static const Bytes apdu = LongPsamApdu();
  std::memset(buffer, 0xEE, sizeof buffer);
  if (const int code = CORVEX_CALL(PSAM_SendData)(static_cast<int>(apdu.size()), apdu.data(),
                                                  &length, buffer)) {
    return {code, false};
  }
  const Bytes response(buffer, buffer + length);
  // Empty only after LearnAnswers has cleared it; later runs compare and never overwrite.
  if (psamResponse_.empty()) psamResponse_ = response;
  return {0, response == psamResponse_};
}

}  // namespace soak
