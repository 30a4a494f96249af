/* KRTPrinter: card printers installed as print spooler queues (KRTPrinter.dll,
 * libKRTPrinter.so), with their magnetic-stripe encoder.
 *
 * Calling shape: every function takes the printer handle and the printer type from
 * KRTGetHandle, then its own arguments, then `result`, a pointer to the result code. It
 * stores KRT_OK there first, then the outcome, and returns 1 exactly when the outcome is
 * KRT_OK, else 0. A null `result` does nothing and returns 0. Exceptions, with shapes
 * of their own below: KRTGetHandle, KRTCloseHandle, KRTPRNGetPrinterStatus, the version
 * pair KRTPRNGetSDKVer and KRTPRNGetSDKVsn, and KRTPRNWriteMagPassThru, which takes the
 * printer's device context in place of the handle.
 *
 * Commands are sent through the spooler's printer-data query; a command that would not
 * fit the 1024-byte command buffer is refused with KRT_BAD_ARGUMENT and nothing is sent,
 * never shortened. A caller's text is only ever sent as text, never read as a format.
 * Result codes other than the library's own (below) are the printer's error texts turned
 * into codes (the table is in the library's documentation). */
#ifndef KRTPRINTER_H
#define KRTPRINTER_H

#include "StationCall.h"

/* Printer types: the model code, detected by KRTGetHandle. */
#define KRT_PRINTER_TYPE_A1 301 /* SeriesA */
#define KRT_PRINTER_TYPE_A2 302
#define KRT_PRINTER_TYPE_A3 303 /* dual-sided; side-B offsets */
#define KRT_PRINTER_TYPE_B1 411 /* SeriesB: relative offsets */
#define KRT_PRINTER_TYPE_B2 412
#define KRT_PRINTER_TYPE_B3 413
#define KRT_PRINTER_TYPE_B4 414 /* dual-sided */
#define KRT_PRINTER_TYPE_C1 521 /* SeriesC: identified by the IEEE 1284 device ID */
#define KRT_PRINTER_TYPE_C2 522

/* The library's own result codes */
#define KRT_OK 0
#define KRT_BAD_ARGUMENT 10        /* an argument out of range, a null text, a command that does not fit */
#define KRT_BAD_TRACK_DATA 40      /* a track text empty, too long or with characters its track does not take */
#define KRT_NO_ENCODER 45          /* the printer's options show no magnetic encoder */
#define KRT_NOT_FOR_TYPE 60        /* not for this printer type, or no known type detected */
#define KRT_OPEN_FAILED 61         /* the queue cannot be opened, or a detection query failed */
#define KRT_NO_DRIVER_INFO 62      /* the queue's driver information cannot be read */
#define KRT_NO_ANSWER 63           /* the spooler query failed (no answer) */
#define KRT_BAD_TRACK_NUMBER 64    /* a track number other than 1 to 4 */
#define KRT_NO_HANDLE 65           /* KRTCloseHandle without a handle */
#define KRT_CLOSE_FAILED 66        /* the spooler refused to close the queue */

/* Magnetic tracks: masks of KRTPRNReadMag and KRTPRNWriteMag */
#define KRT_TRACK1 1
#define KRT_TRACK2 2
#define KRT_TRACK3 4

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Session and command transport ---- */
/* Opens the queue printerName (ANSI) and detects the printer type: the handle into
 * *handle (the caller's from then on, even when detection fails afterwards: close it),
 * the type into *printerType. Null arguments return 0 with nothing done.
 * Codes: KRT_OPEN_FAILED, KRT_NO_DRIVER_INFO, KRT_NOT_FOR_TYPE, a printer code. */
int STATION_CALL KRTGetHandle(void** handle, const char* printerName, int* printerType, int* result);
/* Closes the handle. Codes: KRT_NO_HANDLE (null handle), KRT_CLOSE_FAILED. */
int STATION_CALL KRTCloseHandle(void* handle, int* result);
/* Sends command (a zero-terminated command text; the escape byte is put in front
 * unless it is there, a carriage return after). Codes: KRT_BAD_ARGUMENT, KRT_NO_ANSWER,
 * a printer code. */
int STATION_CALL KRTPRNSendCmd(void* handle, int printerType, const char* command, int* result);
/* Same as KRTPRNSendCmd. */
int STATION_CALL KRTPRNSendCommand(void* handle, int printerType, const char* command, int* result);
/* Sends command as KRTPRNSendCmd (SeriesC: unframed, at most 1023 bytes) and copies
 * the printer's answer into answer1024 (1024 bytes), its length into *answerLength, on
 * success only. Codes: KRT_BAD_ARGUMENT (a null pointer), KRT_NO_ANSWER, a printer code. */
int STATION_CALL KRTPRNSendCmdEx(void* handle, int printerType, const char* command,
                                 unsigned char* answer1024, unsigned int* answerLength, int* result);
/* Sends count commands joined in the text commands as one "\eM count commands" command.
 * Codes: KRT_BAD_ARGUMENT (null text), KRT_NO_ANSWER, a printer code. */
int STATION_CALL KRTPRNMultipleCmd(void* handle, int printerType, int count, const char* commands,
                                   int* result);

/* ---- Image buffers and panel printing ----
 * From here to the magnetic stripe each export sends one printer command; the codes are
 * those in parentheses, KRT_NO_ANSWER and the printer's own. */
/* Clears the monochrome image buffer (flag nonzero: the varnish one). */
int STATION_CALL KRTPRNClrMonoImgBuf(void* handle, int printerType, int flag, int* result);
/* Same as KRTPRNClrMonoImgBuf. */
int STATION_CALL KRTPRNClrMonoImgBufs(void* handle, int printerType, int flag, int* result);
/* Prints the monochrome buffer on panel 10, 20 or 30 (any other value: the default). */
int STATION_CALL KRTPRNPrintMonoImgBufEx(void* handle, int printerType, int panel, int* result);
/* Prints the monochrome image buffer. */
int STATION_CALL KRTPRNPrintMonoImgBuf(void* handle, int printerType, int* result);
/* Same as KRTPRNPrintMonoImgBuf. */
int STATION_CALL KRTPRNPrintMonoPanel(void* handle, int printerType, int* result);
/* Clears every color image buffer. */
int STATION_CALL KRTPRNClrColorImgBufs(void* handle, int printerType, int* result);
/* Clears the color image buffer of panel 0 to 3 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNClrColorImgBuf(void* handle, int printerType, int panel, int* result);
/* Same as KRTPRNClrColorImgBuf. */
int STATION_CALL KRTPRNClrSpecifiedBmp(void* handle, int printerType, int panel, int* result);
/* Prints the color image buffer of panel (3: the black panel). */
int STATION_CALL KRTPRNPrintColorImgBuf(void* handle, int printerType, int panel, int* result);
/* Same as KRTPRNPrintColorImgBuf. */
int STATION_CALL KRTPRNPrintCardPanel(void* handle, int printerType, int panel, int* result);
/* Prints the varnish in mode 1, 10, 11, 30 or 31 (any other value: the default). */
int STATION_CALL KRTPRNPrintVarnishEx(void* handle, int printerType, int mode, int* result);
/* Prints the varnish. */
int STATION_CALL KRTPRNPrintVarnish(void* handle, int printerType, int* result);
/* Same as KRTPRNPrintVarnish. */
int STATION_CALL KRTPRNPrintClearVarnish(void* handle, int printerType, int* result);
/* Prints the hologram overlay, mode 0, 1 or 10 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNPrintHologramOverlay(void* handle, int printerType, int mode, int* result);

/* ---- Card movement ---- */
/* Moves the card to the print position. */
int STATION_CALL KRTPRNMovePrintReady(void* handle, int printerType, int* result);
/* Moves the card back to the print position. */
int STATION_CALL KRTPRNReversePrintReady(void* handle, int printerType, int* result);
/* Ejects the card. */
int STATION_CALL KRTPRNEjectCard(void* handle, int printerType, int* result);
/* Turns the card over (dual-sided types only, else KRT_NOT_FOR_TYPE). */
int STATION_CALL KRTPRNFlipCard(void* handle, int printerType, int* result);
/* Moves the card forward by steps (at least 1, else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNMoveCardFwd(void* handle, int printerType, int steps, int* result);
/* Moves the card backward by steps (at least 1, else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNMoveCardBkwd(void* handle, int printerType, int steps, int* result);
/* Moves the card by steps: forward when positive, backward when negative, 0 sends nothing. */
int STATION_CALL KRTPRNMoveCard(void* handle, int printerType, int steps, int* result);
/* Clears the card path. */
int STATION_CALL KRTPRNClrMediaPath(void* handle, int printerType, int* result);

/* ---- Text, box and barcode drawing ---- */
/* Writes text (zero-terminated) into the image buffer with the seven positional values
 * p1 to p7 (flag nonzero: into the varnish buffer). Null text: KRT_BAD_ARGUMENT. */
int STATION_CALL KRTPRNWriteTextEx(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                   int p5, int p6, int p7, const char* text, int flag, int* result);
/* KRTPRNWriteTextEx with p1 to p4 = q1 to q4, p5 = 0, p6 = q5, p7 = 1, flag 0. */
int STATION_CALL KRTPRNWriteText(void* handle, int printerType, int q1, int q2, int q3, int q4,
                                 int q5, const char* text, int* result);
/* Draws a box with the six positional values p1 to p6 (flag nonzero: varnish buffer). */
int STATION_CALL KRTPRNWriteBoxEx(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                  int p5, int p6, int flag, int* result);
/* KRTPRNWriteBoxEx with p1 to p5 = q1 to q5, p6 = 1, flag 0. */
int STATION_CALL KRTPRNWriteBox(void* handle, int printerType, int q1, int q2, int q3, int q4,
                                int q5, int* result);
/* Draws a barcode of data (zero-terminated) with the eight positional values p1 to p8.
 * Null data: KRT_BAD_ARGUMENT. */
int STATION_CALL KRTPRNWriteBarCode(void* handle, int printerType, int p1, int p2, int p3, int p4,
                                    int p5, int p6, int p7, int p8, const char* data, int* result);

/* ---- Print settings ---- */
/* Sets the contrast of panel to level 0 to 10 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetColorContrast(void* handle, int printerType, int panel, int level, int* result);
/* Sets the intensity of panel 0 to 3 to level 0 to 10 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetContrastIntensityLvl(void* handle, int printerType, int panel, int level,
                                               int* result);
/* Sets the hologram intensity, 0 to 10 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetHologramIntensity(void* handle, int printerType, int level, int* result);
/* Sets the monochrome intensity, 0 to 10 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetMonoIntensity(void* handle, int printerType, int level, int* result);
/* Sets the end-of-print setting to value. */
int STATION_CALL KRTPRNSetEndOfPrint(void* handle, int printerType, int value, int* result);
/* Sets the card feeding mode, 0 or 1 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetCardFeedingMode(void* handle, int printerType, int mode, int* result);
/* Sets the print head resistance to value. */
int STATION_CALL KRTPRNSetPrintHeadResistance(void* handle, int printerType, int value, int* result);

/* ---- Print offsets ---- */
/* Sets the horizontal start offset, 0 to 100 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetStartPrintXOffset(void* handle, int printerType, int offset, int* result);
/* Sets the vertical start offset, 0 to 100 (else KRT_BAD_ARGUMENT). */
int STATION_CALL KRTPRNSetStartPrintYOffset(void* handle, int printerType, int offset, int* result);
/* Sets the side-B start offset of axis 0 (horizontal) or 1 (vertical), 0 to 100
 * (else KRT_BAD_ARGUMENT); type A3 only (else KRT_NOT_FOR_TYPE). */
int STATION_CALL KRTPRNSetStartPrintSideBOffset(void* handle, int printerType, int axis, int offset,
                                                int* result);
/* KRTPRNSetStartPrintSideBOffset on axis 0. */
int STATION_CALL KRTPRNSetStartPrintSideBXOffset(void* handle, int printerType, int offset, int* result);
/* KRTPRNSetStartPrintSideBOffset on axis 1. */
int STATION_CALL KRTPRNSetStartPrintSideBYOffset(void* handle, int printerType, int offset, int* result);
/* Moves the horizontal offset by offset (0 sends nothing); SeriesB only (else
 * KRT_NOT_FOR_TYPE). */
int STATION_CALL KRTPRNSetRelativeXOffset(void* handle, int printerType, int offset, int* result);
/* Moves the vertical offset by offset (0 sends nothing); SeriesB only. */
int STATION_CALL KRTPRNSetRelativeYOffset(void* handle, int printerType, int offset, int* result);

/* ---- Dual-sided printing, print files, test card, maintenance ---- */
/* Turns dual-sided printing off (0) or on (1) in the queue's default device mode;
 * dual-sided types only (KRT_NOT_FOR_TYPE), other modes KRT_BAD_ARGUMENT, KRT_NO_ANSWER
 * when the device mode cannot be read or written. */
int STATION_CALL KRTPRNSetDualSided(void* handle, int printerType, int mode, int* result);
/* Prints the print file fileName (zero-terminated) stored in the printer. Null name:
 * KRT_BAD_ARGUMENT. */
int STATION_CALL KRTPRNPrintPrnFile(void* handle, int printerType, const char* fileName, int* result);
/* Prints test card kind 1, 2 or 3 (any other value: the default one). */
int STATION_CALL KRTPRNPrintTestCard(void* handle, int printerType, int kind, int* result);
/* Resynchronises the printer. */
int STATION_CALL KRTPRNResync(void* handle, int printerType, int* result);
/* Resets the printer. */
int STATION_CALL KRTPRNResetPrinter(void* handle, int printerType, int* result);
/* Starts the printer's self adjustment. */
int STATION_CALL KRTPRNSelfAdj(void* handle, int printerType, int* result);
/* Saves the printer's parameters now. */
int STATION_CALL KRTPRNImmediateParamSave(void* handle, int printerType, int* result);
/* Clears the printer's error status. */
int STATION_CALL KRTPRNClrErrStatusLn(void* handle, int printerType, int* result);
/* Starts the cleaning sequence. */
int STATION_CALL KRTPRNStartCleaningSeq(void* handle, int printerType, int* result);
/* Same as KRTPRNStartCleaningSeq. */
int STATION_CALL KRTPRNStartCleaningCardSeq(void* handle, int printerType, int* result);

/* ---- Magnetic stripe encoding ----
 * Track texts are single-byte strings, null to leave a track out. Every export but the
 * pass-through first asks for the options: no encoder there gives KRT_NO_ENCODER. Range
 * errors give KRT_BAD_ARGUMENT with nothing sent. */
/* Sets the encoding direction, 0 or 1. */
int STATION_CALL KRTPRNSetEncodingDir(void* handle, int printerType, int direction, int* result);
/* Sets the density of track (1 to 3), 75 or 210. */
int STATION_CALL KRTPRNSetTrkDensity(void* handle, int printerType, int track, int density, int* result);
/* Resets the magnetic encoder. */
int STATION_CALL KRTPRNResetMagEncoder(void* handle, int printerType, int* result);
/* Sets the coercivity, 0 (low) or 1 (high). */
int STATION_CALL KRTPRNSetEncoderCoercivity(void* handle, int printerType, int coercivity, int* result);
/* Sets the encoding standard, 0 or 1. */
int STATION_CALL KRTPRNSetMagEncodingStd(void* handle, int printerType, int standard, int* result);
/* Reads the tracks in mask (KRT_TRACK1 | KRT_TRACK2 | KRT_TRACK3) into track1, track2,
 * track3 (1024 bytes each, null to leave one out), each length into *lengthN; a track
 * read with an error keeps its buffer. The first failing track stops the call with its
 * code (a blank track is a printer code). */
int STATION_CALL KRTPRNReadMag(void* handle, int printerType, int mask, char* track1,
                               unsigned int* length1, char* track2, unsigned int* length2,
                               char* track3, unsigned int* length3, int* result);
/* Reads one track (1, 2, 3; 4 also means track 3; else KRT_BAD_TRACK_NUMBER) into
 * buffer (1024 bytes), its length into *length. */
int STATION_CALL KRTPRNReadMagByTrk(void* handle, int printerType, int track, char* buffer,
                                    unsigned int* length, int* result);
/* Writes the tracks in mask from track1, track2, track3 (zero-terminated; track 1:
 * space, $ ( ) - . / 0-9 A-Z ^; tracks 2 and 3: 0-9 =), then encodes the card. A text
 * that is empty, too long or holds another character: KRT_BAD_TRACK_DATA, and the card
 * is not encoded. */
int STATION_CALL KRTPRNWriteMag(void* handle, int printerType, int mask, const char* track1,
                                const char* track2, const char* track3, int* result);
/* Writes text to one track (1, 2, 3; 4 also means track 3) and encodes the card. */
int STATION_CALL KRTPRNWriteMagByTrk(void* handle, int printerType, int track, const char* text,
                                     int* result);
/* Draws the tracks in mask on deviceContext (Windows: the application's HDC of the
 * printer in a print job) as pass-through texts; no spooler query. A failed text output
 * or a mask that selects no track with a text: KRT_NO_ANSWER. */
int STATION_CALL KRTPRNWriteMagPassThru(void* deviceContext, int printerType, int mask,
                                        const char* track1, const char* track2,
                                        const char* track3, int* result);

/* ---- Printer status, queries and version ----
 * Text answers are copied with their terminating zero into 1024-byte buffers, outputs
 * only on KRT_OK; a null output pointer gives KRT_BAD_ARGUMENT with nothing sent. */
/* Asks the USB printer device of the queue last opened with KRTGetHandle for its
 * status (at most 2 s): returns 1 with the status in *status when it answered, else 0
 * with *status 0. */
int STATION_CALL KRTPRNGetPrinterStatus(int* status);
/* The printer's options text (zero-terminated) into buffer1024 (1024 bytes), the
 * answer's byte count into *length. */
int STATION_CALL KRTPRNGetPrinterOptions(void* handle, int printerType, char* buffer1024, int* length,
                                         int* result);
/* The printer's serial number text into buffer1024 (1024 bytes), its length into *length. */
int STATION_CALL KRTPRNGetPrinterSerialNumber(void* handle, int printerType, char* buffer1024,
                                              int* length, int* result);
/* Same as KRTPRNGetPrinterSerialNumber. */
int STATION_CALL KRTPRNGetPrinterSerialNumb(void* handle, int printerType, char* buffer1024,
                                            int* length, int* result);
/* The print head's serial number text into buffer1024 (1024 bytes), its length into
 * *length. */
int STATION_CALL KRTPRNGetPrintHeadSerialNumber(void* handle, int printerType, char* buffer1024,
                                                int* length, int* result);
/* Same as KRTPRNGetPrintHeadSerialNumber. */
int STATION_CALL KRTPRNGetPrintHeadSerialNumb(void* handle, int printerType, char* buffer1024,
                                              int* length, int* result);
/* Operating parameter 1 to 23 (0 or less: all) as text into buffer1024 (1024 bytes),
 * its length into *length; above 23: KRT_BAD_ARGUMENT. */
int STATION_CALL KRTPRNGetOpParam(void* handle, int printerType, int parameter, char* buffer1024,
                                  int* length, int* result);
/* The printer's print counter into *count. */
int STATION_CALL KRTPRNGetPrintCount(void* handle, int printerType, int* count, int* result);
/* The printer's firmware checksum (up to four hex digits) into *checksum. */
int STATION_CALL KRTPRNGetChecksum(void* handle, int printerType, int* checksum, int* result);
/* Sets the cleaning parameters (SeriesA uses first only). */
int STATION_CALL KRTPRNSetCleaningParam(void* handle, int printerType, int first, int second,
                                        int* result);
/* The cleaning values into *impValue, *prnValue, *passCount; an answer without them:
 * KRT_NO_ANSWER with the outputs untouched. */
int STATION_CALL KRTPRNGetCleaningParam(void* handle, int printerType, int* impValue, int* prnValue,
                                        int* passCount, int* result);
/* Same as KRTPRNGetCleaningParam. */
int STATION_CALL KRTPRNChkDueForCleaning(void* handle, int printerType, int* impValue,
                                         int* prnValue, int* passCount, int* result);
/* The library version (2, 6, 2) into each non-null pointer; returns 1. */
int STATION_CALL KRTPRNGetSDKVer(int* major, int* minor, int* third);
/* Same as KRTPRNGetSDKVer. */
int STATION_CALL KRTPRNGetSDKVsn(int* major, int* minor, int* third);

#ifdef __cplusplus
}
#endif

#endif
