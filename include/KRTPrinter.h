/* KRTPrinter: card printers installed as spooler queues. Every function takes the printer
 * handle and the printer type from KRTGetHandle, then its own arguments, then a pointer to
 * the result code; it returns 1 when that code is 0 and 0 otherwise. The exceptions, with
 * shapes of their own below: KRTGetHandle and KRTCloseHandle, KRTPRNGetPrinterStatus,
 * the version pair KRTPRNGetSDKVer and KRTPRNGetSDKVsn, and KRTPRNWriteMagPassThru,
 * which takes the printer's device context first in place of the handle. Printer types are the model codes: 301 302 303 (A1-A3), 411 412 413 414
 * (B1-B4), 521 522 (C1, C2). */
#ifndef KRTPRINTER_H
#define KRTPRINTER_H

#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Session and command transport */
int STATION_CALL KRTGetHandle(void** handle, const char* printerName, int* printerType, int* result);
int STATION_CALL KRTCloseHandle(void* handle, int* result);
int STATION_CALL KRTPRNSendCmd(void* handle, int printerType, const char* command, int* result);
int STATION_CALL KRTPRNSendCommand(void* handle, int printerType, const char* command, int* result);
int STATION_CALL KRTPRNSendCmdEx(void* handle, int printerType, const char* command,
                                 unsigned char* answer1024, unsigned int* answerLength, int* result);
int STATION_CALL KRTPRNMultipleCmd(void* handle, int printerType, int count, const char* commands,
                                   int* result);

/* Image buffers and panel printing */
int STATION_CALL KRTPRNClrMonoImgBuf(void* handle, int printerType, int flag, int* result);
int STATION_CALL KRTPRNClrMonoImgBufs(void* handle, int printerType, int flag, int* result);
int STATION_CALL KRTPRNPrintMonoImgBufEx(void* handle, int printerType, int panel, int* result);
int STATION_CALL KRTPRNPrintMonoImgBuf(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNPrintMonoPanel(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNClrColorImgBufs(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNClrColorImgBuf(void* handle, int printerType, int panel, int* result);
int STATION_CALL KRTPRNClrSpecifiedBmp(void* handle, int printerType, int panel, int* result);
int STATION_CALL KRTPRNPrintColorImgBuf(void* handle, int printerType, int panel, int* result);
int STATION_CALL KRTPRNPrintCardPanel(void* handle, int printerType, int panel, int* result);
int STATION_CALL KRTPRNPrintVarnishEx(void* handle, int printerType, int mode, int* result);
int STATION_CALL KRTPRNPrintVarnish(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNPrintClearVarnish(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNPrintHologramOverlay(void* handle, int printerType, int mode, int* result);

/* Card movement */
int STATION_CALL KRTPRNMovePrintReady(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNReversePrintReady(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNEjectCard(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNFlipCard(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNMoveCardFwd(void* handle, int printerType, int steps, int* result);
int STATION_CALL KRTPRNMoveCardBkwd(void* handle, int printerType, int steps, int* result);
int STATION_CALL KRTPRNMoveCard(void* handle, int printerType, int steps, int* result);
int STATION_CALL KRTPRNClrMediaPath(void* handle, int printerType, int* result);

/* Text, box and barcode drawing */
int STATION_CALL KRTPRNWriteTextEx(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                   int p5, int p6, int p7, const char* text, int flag, int* result);
int STATION_CALL KRTPRNWriteText(void* handle, int printerType, int q1, int q2, int q3, int q4,
                                 int q5, const char* text, int* result);
int STATION_CALL KRTPRNWriteBoxEx(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                  int p5, int p6, int flag, int* result);
int STATION_CALL KRTPRNWriteBox(void* handle, int printerType, int q1, int q2, int q3, int q4,
                                int q5, int* result);
int STATION_CALL KRTPRNWriteBarCode(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                    int p5, int p6, int p7, int p8, const char* data, int* result);

/* Print settings */
int STATION_CALL KRTPRNSetColorContrast(void* handle, int printerType, int panel, int level, int* result);
int STATION_CALL KRTPRNSetContrastIntensityLvl(void* handle, int printerType, int panel, int level,
                                               int* result);
int STATION_CALL KRTPRNSetHologramIntensity(void* handle, int printerType, int level, int* result);
int STATION_CALL KRTPRNSetMonoIntensity(void* handle, int printerType, int level, int* result);
int STATION_CALL KRTPRNSetEndOfPrint(void* handle, int printerType, int value, int* result);
int STATION_CALL KRTPRNSetCardFeedingMode(void* handle, int printerType, int mode, int* result);
int STATION_CALL KRTPRNSetPrintHeadResistance(void* handle, int printerType, int value, int* result);

/* Print offsets */
int STATION_CALL KRTPRNSetStartPrintXOffset(void* handle, int printerType, int offset, int* result);
int STATION_CALL KRTPRNSetStartPrintYOffset(void* handle, int printerType, int offset, int* result);
int STATION_CALL KRTPRNSetStartPrintSideBOffset(void* handle, int printerType, int axis, int offset,
                                                int* result);
int STATION_CALL KRTPRNSetStartPrintSideBXOffset(void* handle, int printerType, int offset, int* result);
int STATION_CALL KRTPRNSetStartPrintSideBYOffset(void* handle, int printerType, int offset, int* result);
int STATION_CALL KRTPRNSetRelativeXOffset(void* handle, int printerType, int offset, int* result);
int STATION_CALL KRTPRNSetRelativeYOffset(void* handle, int printerType, int offset, int* result);

/* Dual-sided printing, print files, test card, maintenance */
int STATION_CALL KRTPRNSetDualSided(void* handle, int printerType, int mode, int* result);
int STATION_CALL KRTPRNPrintPrnFile(void* handle, int printerType, const char* fileName, int* result);
int STATION_CALL KRTPRNPrintTestCard(void* handle, int printerType, int kind, int* result);
int STATION_CALL KRTPRNResync(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNResetPrinter(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNSelfAdj(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNImmediateParamSave(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNClrErrStatusLn(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNStartCleaningSeq(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNStartCleaningCardSeq(void* handle, int printerType, int* result);

/* Magnetic stripe encoding. Track masks: 1 track 1, 2 track 2, 4 track 3. Track texts
 * are single-byte strings, null to leave a track out; read buffers hold 1024 bytes.
 * KRTPRNWriteMagPassThru draws on the caller's device context of the printer (an HDC on
 * Windows; on Linux see docs/krtprinter-mag.md) instead of taking a handle. */
int STATION_CALL KRTPRNSetEncodingDir(void* handle, int printerType, int direction, int* result);
int STATION_CALL KRTPRNSetTrkDensity(void* handle, int printerType, int track, int density, int* result);
int STATION_CALL KRTPRNResetMagEncoder(void* handle, int printerType, int* result);
int STATION_CALL KRTPRNSetEncoderCoercivity(void* handle, int printerType, int coercivity, int* result);
int STATION_CALL KRTPRNSetMagEncodingStd(void* handle, int printerType, int standard, int* result);
int STATION_CALL KRTPRNReadMag(void* handle, int printerType, int mask, char* track1,
                               unsigned int* length1, char* track2, unsigned int* length2,
                               char* track3, unsigned int* length3, int* result);
int STATION_CALL KRTPRNReadMagByTrk(void* handle, int printerType, int track, char* buffer,
                                    unsigned int* length, int* result);
int STATION_CALL KRTPRNWriteMag(void* handle, int printerType, int mask, const char* track1,
                                const char* track2, const char* track3, int* result);
int STATION_CALL KRTPRNWriteMagByTrk(void* handle, int printerType, int track, const char* text,
                                     int* result);
int STATION_CALL KRTPRNWriteMagPassThru(void* deviceContext, int printerType, int mask,
                                        const char* track1, const char* track2,
                                        const char* track3, int* result);

/* Printer status, queries and version. Text answers go to 1024-byte buffers. The status
 * asks the USB device of the queue last opened with KRTGetHandle: 1 with the status when
 * it answered (within 2 s), otherwise 0 with the status 0. */
int STATION_CALL KRTPRNGetPrinterStatus(int* status);
int STATION_CALL KRTPRNGetPrinterOptions(void* handle, int printerType, char* buffer1024, int* length,
                                         int* result);
int STATION_CALL KRTPRNGetPrinterSerialNumber(void* handle, int printerType, char* buffer1024,
                                              int* length, int* result);
int STATION_CALL KRTPRNGetPrinterSerialNumb(void* handle, int printerType, char* buffer1024,
                                            int* length, int* result);
int STATION_CALL KRTPRNGetPrintHeadSerialNumber(void* handle, int printerType, char* buffer1024,
                                                int* length, int* result);
int STATION_CALL KRTPRNGetPrintHeadSerialNumb(void* handle, int printerType, char* buffer1024,
                                              int* length, int* result);
int STATION_CALL KRTPRNGetOpParam(void* handle, int printerType, int parameter, char* buffer1024,
                                  int* length, int* result);
int STATION_CALL KRTPRNGetPrintCount(void* handle, int printerType, int* count, int* result);
int STATION_CALL KRTPRNGetChecksum(void* handle, int printerType, int* checksum, int* result);
int STATION_CALL KRTPRNSetCleaningParam(void* handle, int printerType, int first, int second,
                                        int* result);
int STATION_CALL KRTPRNGetCleaningParam(void* handle, int printerType, int* impValue, int* prnValue,
                                        int* passCount, int* result);
int STATION_CALL KRTPRNChkDueForCleaning(void* handle, int printerType, int* impValue,
                                         int* prnValue, int* passCount, int* result);
int STATION_CALL KRTPRNGetSDKVer(int* major, int* minor, int* third);
int STATION_CALL KRTPRNGetSDKVsn(int* major, int* minor, int* third);

#ifdef __cplusplus
}
#endif

#endif
