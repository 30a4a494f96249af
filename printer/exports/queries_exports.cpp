// Parameter queries, cleaning parameters and the library version.
#include "KRTPrinter.h"
#include "printer/status/queries_text.h"

namespace {
using namespace printer;

// Text queries: buffer and length are written only when the answer came without error.
std::int32_t DeliverText(const TextAnswer& answer, char* buffer1024, int* length) {
  // Returning first leaves the caller's buffer and length exactly as they were on any error.
  if (answer.code != code::kOk) return answer.code;
  CopyTextAnswer(answer, buffer1024);
  *length = static_cast<int>(answer.count);
  return code::kOk;
}

// Shared path of the text exports. The query is passed as a callable so that it runs only after
// both pointers are checked; a null pointer therefore costs no exchange with the printer. The
// buffer's size is not a parameter, and its name states the 1024 that the caller has to provide.
template <typename Query>
int TextExport(char* buffer1024, int* length, int* result, Query&& query) {
  return ExportCall(result, code::kNoAnswer, [&] {
    if (buffer1024 == nullptr || length == nullptr) return code::kBadArgument;
    return DeliverText(query(), buffer1024, length);
  });
}

// Numeric counterpart of TextExport, with the pointer again checked before the query runs. The
// caller's value is written only on kOk, so after a failure it still holds its old content and the
// code must be looked at first.
template <typename Query>
int NumberExport(int* value, int* result, Query&& query) {
  return ExportCall(result, code::kNoAnswer, [&] {
    if (value == nullptr) return code::kBadArgument;
    const NumberAnswer answer = query();
    if (answer.code == code::kOk) *value = answer.value;
    return answer.code;
  });
}

// All three outputs are required: if one is null, the printer is not asked at all. They are
// written together after a good answer, so a caller never sees a mix of new and old values.
int CleaningExport(void* handle, int type, int* impValue, int* prnValue, int* passCount,
                   int* result) {
  return ExportCall(result, code::kNoAnswer, [&] {
    if (impValue == nullptr || prnValue == nullptr || passCount == nullptr)
      return code::kBadArgument;
    const CleaningAnswer answer = QueryCleaningParams(handle, type);
    if (answer.code != code::kOk) return answer.code;
    *impValue = answer.params.impValue;
    *prnValue = answer.params.prnValue;
    *passCount = answer.params.passCount;
    return code::kOk;
  });
}

// Reports 2, 6 and 2 as three separate numbers. A null pointer just skips its part, so a caller
// may ask for the major number alone. There is no handle and no result parameter; the return value
// is 1 in each case.
int StoreVersion(int* major, int* minor, int* third) noexcept {
  if (major != nullptr) *major = 2;
  if (minor != nullptr) *minor = 6;
  if (third != nullptr) *third = 2;
  return 1;
}

}  // namespace

extern "C" int STATION_CALL KRTPRNGetPrinterOptions(void* handle, int, char* buffer1024, int* length,
                                                    int* result) {
  return TextExport(buffer1024, length, result, [&] { return QueryPrinterOptions(handle); });
}

extern "C" int STATION_CALL KRTPRNGetPrinterSerialNumber(void* handle, int, char* buffer1024,
                                                         int* length, int* result) {
  return TextExport(buffer1024, length, result, [&] { return QueryPrinterSerialNumber(handle); });
}

// Older callers and new ones may bind to either spelling, so both exported names have to remain
// and give the same answer.
extern "C" int STATION_CALL KRTPRNGetPrinterSerialNumb(void* handle, int type, char* buffer1024,
                                                       int* length, int* result) {
  return KRTPRNGetPrinterSerialNumber(handle, type, buffer1024, length, result);
}

extern "C" int STATION_CALL KRTPRNGetPrintHeadSerialNumber(void* handle, int, char* buffer1024,
                                                           int* length, int* result) {
  return TextExport(buffer1024, length, result, [&] { return QueryPrintHeadSerialNumber(handle); });
}

extern "C" int STATION_CALL KRTPRNGetPrintHeadSerialNumb(void* handle, int type, char* buffer1024,
                                                         int* length, int* result) {
  return KRTPRNGetPrintHeadSerialNumber(handle, type, buffer1024, length, result);
}

// The parameter number is handed to QueryOpParam without a check here, and the answer comes back
// as text, even where it represents a number.
extern "C" int STATION_CALL KRTPRNGetOpParam(void* handle, int, int parameter, char* buffer1024,
                                             int* length, int* result) {
  return TextExport(buffer1024, length, result, [&] { return QueryOpParam(handle, parameter); });
}

extern "C" int STATION_CALL KRTPRNGetPrintCount(void* handle, int, int* count, int* result) {
  return NumberExport(count, result, [&] { return QueryPrintCount(handle); });
}

extern "C" int STATION_CALL KRTPRNGetChecksum(void* handle, int, int* checksum, int* result) {
  return NumberExport(checksum, result, [&] { return QueryChecksum(handle); });
}

// Takes two values, while the query below returns three: the pass count can be read but is not set
// through this call.
extern "C" int STATION_CALL KRTPRNSetCleaningParam(void* handle, int type, int first, int second,
                                                   int* result) {
  return ExportCall(result, code::kNoAnswer,
                    [&] { return SetCleaningParams(handle, type, first, second); });
}

extern "C" int STATION_CALL KRTPRNGetCleaningParam(void* handle, int type, int* impValue,
                                                   int* prnValue, int* passCount, int* result) {
  return CleaningExport(handle, type, impValue, prnValue, passCount, result);
}

// Does the same as KRTPRNGetCleaningParam. No comparison is made here and no yes or no comes back,
// so the caller has to judge from the three values whether cleaning is due.
extern "C" int STATION_CALL KRTPRNChkDueForCleaning(void* handle, int type, int* impValue,
                                                    int* prnValue, int* passCount, int* result) {
  return CleaningExport(handle, type, impValue, prnValue, passCount, result);
}

extern "C" int STATION_CALL KRTPRNGetSDKVer(int* major, int* minor, int* third) {
  return StoreVersion(major, minor, third);
}

// Second name for KRTPRNGetSDKVer. Both go through StoreVersion, which is the one place to change
// the numbers.
extern "C" int STATION_CALL KRTPRNGetSDKVsn(int* major, int* minor, int* third) {
  return StoreVersion(major, minor, third);
}
