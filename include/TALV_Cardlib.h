/* TALV_Cardlib: the CPU-card application library. It identifies the card in the field,
 * selects files, reads and writes binary files and records, writes records under secure
 * messaging, authenticates the terminal to the card and signs records, with a PSAM in
 * slot 1 that holds the keys; M1 card operations are passed to the card-data library.
 *
 * Every function but bProbe returns an int result code (TALV_* below); a result passed
 * on from the card-data library is its byte result. Texts are hex digits, two per byte,
 * upper case when written by the library, either case when read, NUL-terminated.
 * File identifiers are four hex digits ("EF05"). Outputs are written only on success
 * unless a comment says otherwise. Calls from several threads at once run one by one.
 *
 * Order of use: bProbe, iOpen, ICCSet(1) to prepare the PSAM, ICCSet(0) for each card
 * presented, card operations, iClose. */
#ifndef TALV_CARDLIB_H
#define TALV_CARDLIB_H

#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TALV_OK = 0,
  TALV_NO_CARD = 2,                /* no user card or M1 card answered */
  TALV_EXCHANGE_FAILED = 4,        /* a reader exchange failed; any failure of iSelectFile */
  TALV_DEVICE_CONTROL_FAILED = 5,  /* beeper or LED refused; empty PSAM answer */
  TALV_INVALID_ARGUMENT = 6,       /* identifier not four hex digits, length, offset, count,
                                      code or null pointer out of range; GET CHALLENGE refused
                                      in iGetRandom */
  TALV_BUFFER_TOO_SMALL = 8,       /* iReadRec's output cannot hold the records */
  TALV_OPEN_FAILED = 10,           /* the reader or the card-data library did not open */
  TALV_INVALID_LAYOUT = 101,       /* mode, file or record layout not allowed */
  TALV_SELECT_REFUSED = 102,
  TALV_READ_REFUSED = 103,         /* a read or a challenge refused by the card; an ATS or
                                      a record 39 too short for the diversification factors */
  TALV_NO_WRITE_KEY = 104,         /* current directory has no write key; challenge refused
                                      during authentication */
  TALV_PSAM_FAILED = 105,
  TALV_AUTH_REFUSED = 106,         /* EXTERNAL AUTHENTICATE refused */
  TALV_BINARY_PIECE_FAILED = 107,  /* a READ or UPDATE BINARY piece failed or came short */
  TALV_SECURE_WRITE_FAILED = 108,  /* the card refused the secured record command */
  TALV_SIGN_FAILED = 110,
  TALV_NO_CARD_DATA_LIBRARY = 114  /* card-data library not loaded, or it lacks the function */
};

/* ICCSet card types */
enum { TALV_CARD_M1 = 0, TALV_CARD_CPU = 1, TALV_CARD_PSAM = 2 };

/* Size of ICCSet's card-text buffer that always suffices: 256 bytes as hex and the NUL. */
#define TALV_CARD_TEXT_SIZE 513

/* Loads the card-data library by file name and calls its probe. 1 when it loaded and
 * found a reader, else 0. Call once before any M1 operation. */
unsigned char STATION_CALL bProbe(void);

/* Opens the reader, then the card-data library. 0; 10 when either fails to open; 114
 * without a card-data library (the reader stays open). */
int STATION_CALL iOpen(void);

/* Closes the reader and the card-data library. 0; 114 without a card-data library. */
int STATION_CALL iClose(void);

/* code 1: beep with *value; code 2: the LED with *value (the reader-library build passes
 * the value to the reader as it is; the other build beeps for *value x 10 ms and lights
 * the LED for any nonzero value). The third argument is ignored. 0; 5 when the reader
 * refuses; 6 for another code or a null value. */
int STATION_CALL iIOCtl(int code, unsigned short* value, int ignored);

/* mode 0: identifies the card in the field. A CPU card gives type 1 and its ATS as text
 * and sets the diversification factors (record 39 of EF05, and from the ATS bytes 9 to 16
 * in the reader-library build, the eight bytes from the first pair 00 81 in the other);
 * an M1 card gives type 0 and its serial as lower-case hex without leading zeros ("a").
 * mode 1: resets the PSAM in slot 1, selects DF01 and presents the PSAM PIN; type 2 and
 * its answer to reset as text.
 * `type` is one byte; `text` holds up to TALV_CARD_TEXT_SIZE bytes. For a CPU card the
 * type and text are written as soon as they are known; the other build sets the type to
 * 204 first, so a call that fails before the type is known leaves 204.
 * Results: 0, 2, 4, 6, 102, 103, 105, 114. */
int STATION_CALL ICCSet(unsigned char mode, unsigned char* type, char* text);

/* Selects a file or directory: target 0 the user card, other the PSAM. 0; 6 for a bad
 * identifier; 4 for any failure. */
int STATION_CALL iSelectFile(unsigned char target, const char* fileId);

/* mode 0: reads `length` bytes (0 to 16384) from `offset` (0 to 32767, the last byte
 * within 32767) of a binary file of the user card, into `out`, in pieces (128 bytes in
 * the reader-library build, 64 in the other).
 * mode 2: passed to the card-data library's iRead as (fileId as the 6-byte key, out,
 * length in bits, offset in bits).
 * Results: 0, 4, 6, 101 (other mode), 102, 107, 114, or the card-data library's. */
int STATION_CALL iReadBin(unsigned char mode, const char* fileId, unsigned char* out, int length,
                          int offset);

/* mode 0: writes `length` bytes of `data` at `offset` of a binary file, in pieces as
 * iReadBin (limits as iReadBin). mode 2: the card-data library's iWrite with (fileId as
 * the key, data, m1Argument as the key select, length in bits, offset in bits).
 * Results: 0, 4, 6, 101, 102, 107, 114, or the card-data library's. */
int STATION_CALL iWriteBin(unsigned char mode, const char* fileId, const unsigned char* data,
                           int m1Argument, int length, int offset);

/* Reads records 1 to `count` (0 to 254) of a record file into `out` (outSize bytes),
 * back to back. 0; 4, 6, 102; 103 when a read is refused; 8 when they do not fit. */
int STATION_CALL iReadRec(unsigned char ignored, const char* fileId, unsigned char* out,
                          unsigned int outSize, int ignored2, int count);

/* Writes `count` records under secure messaging, records 1, 2, ... of the file; `data`
 * (dataLength bytes, at most 16384) holds them as items of tag, length L, L bytes (at
 * most 206 bytes an item). The key follows the directory last selected: DDF1, DF01, DF02,
 * DF03; the reader-library build ignores firstRecord and always begins at record 1. Earlier records stay written on failure.
 * Results: 0, 4, 6, 101 (items do not fit), 102, 103, 104 (no write key), 105, 108. */
int STATION_CALL iWriteRec(unsigned char ignored, const char* fileId, const unsigned char* data,
                           unsigned int dataLength, int firstRecord, int count);

/* Appends one record under secure messaging: "EF07" with 120 bytes or "EF08" with 24.
 * Results: 0, 4, 6, 101, 102, 103, 105, 108. */
int STATION_CALL iAppendRec(const char* fileId, const unsigned char* data, int length);

/* A challenge of `length` (8 or 16) bytes from the user card (target 0) or the PSAM, as
 * text into `out` (2 x length + 1 bytes). 0; 4; 6 for another length or a refusal. */
int STATION_CALL iGetRandom(unsigned char target, unsigned char length, char* out);

/* External authentication of the terminal to the card, types 0 to 10; a higher type
 * does nothing and gives 0. Results: 0, 4, 104, 105, 106. */
int STATION_CALL iUCardAuthSys(unsigned int type);

/* Accepted without reading the arguments: 0. */
int STATION_CALL iSysAuthUCard(unsigned char* a, unsigned char* b, unsigned char* c);

/* Writes the device-authentication answer "PASS" (5 bytes with the NUL): 0. */
int STATION_CALL iGetDevAuthGene(char* out);

/* Accepted without reading the argument: 0. */
int STATION_CALL iDevAuthSys(unsigned char* in);

/* Writes "PASS" (5 bytes with the NUL) whatever the input: 0. */
int STATION_CALL iSysAuthDev(unsigned char* in, char* out);

/* Signs record `record` of "EF05" or "EF06" with a PSAM MAC; mode 1 or 0 chooses the
 * card's signing command. Results: 0, 4, 101, 102, 103, 105, 110. */
int STATION_CALL iSignRec(const char* fileId, int record, int mode);

/* The card-data library's iChangePwdEx with the same arguments (new key A, access bytes,
 * new key B, authentication key, sector, key select, mode): its result, or 114. */
int STATION_CALL iChangePwdEx(unsigned char* keyA, unsigned char* access, unsigned char* keyB,
                              unsigned char* authKey, unsigned char sector, unsigned char keySelect,
                              unsigned char mode);

/* Writes the build's version text, such as "TALV Card Dll Ver 0.92" (23 bytes with the
 * NUL): 0. */
int STATION_CALL GetVersion(char* out);

#ifdef __cplusplus
}
#endif

#endif
