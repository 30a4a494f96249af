/* SORNCard: the card-data library. One API for MIFARE Classic 1K cards over the HID
 * reader or the CH375 reader, chosen by bProbe; card data addressed by bit offset and
 * bit length over the card's 8192 bits; key changes; APDUs to the HID reader's PSAM.
 *
 * Every function but bProbe, iGetLastError and iGetBinanrySting returns a result byte
 * (0 to 255) in an int: 0 is success, the SORNCARD_* codes below are the library's own,
 * any other value comes from the reader (the HID reader's link and command codes, or the
 * CH375 reader's mapped status). Keys are 6 bytes. All buffers belong to the caller.
 * Calls made from several threads at once run one after the other.
 *
 * Bit addressing: card bit p lies in block p / 128, byte (p mod 128) / 8 of the block,
 * bit 7 - (p mod 8) of the byte. Range buffers keep the natural layout: byte 0 is the
 * card byte holding the range's first bit, at bit position (offset mod 8) counted from
 * the most significant bit, later bits in card order. */
#ifndef SORNCARD_H
#define SORNCARD_H

#include "StationCall.h"

/* Result codes of the library itself. */
#define SORNCARD_OK 0
#define SORNCARD_NO_READER 92        /* no reader selected: bProbe not called or found none */
#define SORNCARD_NOT_SUPPORTED 101   /* operation, control code or mode not supported */
#define SORNCARD_OUT_OF_RANGE 102    /* bit range outside the card or the read buffer */
#define SORNCARD_RESERVED 103        /* the reserved operation */
#define SORNCARD_UNREACHABLE 104     /* HID reader not reachable during iScanCard */
#define SORNCARD_MISSING_POINTER 106 /* key or buffer pointer missing */
#define SORNCARD_PROTECTED 170       /* write starting below bit 128 (HID) or 512 (CH375) */
#define SORNCARD_HID_ONLY 255        /* HID-only function called with the CH375 reader */

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the reader: the HID reader (opened, product 0x5678 then 0x5689) if present,
 * else the CH375 reader. Returns 1 when one is selected, 0 when none is (every function
 * that needs a reader then returns 92, even if one was selected before). */
int STATION_CALL bProbe(void);

/* A short beep (value 50) that proves the reader answers: iBeep(50). */
int STATION_CALL iOpen(void);

/* Closes the HID link (a later iScanCard reopens it); 0. The reader stays selected. */
int STATION_CALL iClose(void);

/* Sounds the beeper; the HID reader sends the value's low 16 bits. */
int STATION_CALL iBeep(int value);

/* Device information into `buffer`: 16 bytes from the HID reader (bytes 18 to 29 of its
 * status record at 0 to 11, recorded by iScanCard; zero before any scan), 4 bytes (the
 * card serial) from the CH375 reader. 106 for a null buffer. */
int STATION_CALL iDevice(unsigned char* buffer);

/* The last error byte (0 to 255): the result of the HID probe's last open attempt or of
 * the last step iScanCard ran, or the CH375 reader's raw status. Needs no reader. */
int STATION_CALL iGetLastError(void);

/* Finds and selects the card in the field (HID: status read, request, anticollision,
 * select). 104 when the HID link is closed and cannot be reopened. */
int STATION_CALL iScanCard(void);

/* Reads `bitLength` card bits from `bitOffset`, authenticating with key A `key`.
 * `buffer` receives exactly ceil(bitLength / 8) card bytes from byte bitOffset / 8.
 * 106: null key or buffer. 102: bitLength < 1, bitOffset < 0, bitOffset + bitLength >
 * 8192, or a range ending beyond those bytes (bitOffset mod 8 + bitLength >
 * 8 * ceil(bitLength / 8)); the buffer is then untouched. A failure part way leaves the
 * bytes already read in the buffer. */
int STATION_CALL iRead(const unsigned char* key, unsigned char* buffer, int bitLength,
                       int bitOffset);

/* Writes `bitLength` bits from `buffer` (ceil((bitOffset mod 8 + bitLength) / 8) bytes,
 * natural layout) to the card at `bitOffset`; only the range's bits change, sector
 * trailers are skipped. HID reader: keySelect 1 authenticates with key A, any other
 * value with key B; CH375 reader: ignored. 170: bitOffset below 128 (HID) or 512
 * (CH375), nothing sent. 106, 102: as iRead. Earlier blocks stay written when a later
 * block fails. */
int STATION_CALL iWrite(const unsigned char* key, const unsigned char* buffer, int keySelect,
                        int bitLength, int bitOffset);

/* Control code 1 beeps (value 50); any other code gives 101. */
int STATION_CALL iIOCtl(int code, int arg1, int arg2);

/* Single-key change of the CH375 reader; 101 with the HID reader (nothing sent). */
int STATION_CALL iChangePwd(const unsigned char* key1, const unsigned char* key2, int arg1,
                            int arg2, int arg3);

/* Rewrites the trailer of `sector` after authenticating it with `authKey` (keySelect 0:
 * key B, any other value: key A). `access` is 4 bytes. mode 3: new key A, access bytes,
 * new key B; mode 2: new key A and B, the card's access bytes kept; mode 0: new key A,
 * access bytes and key B as the trailer reads; other modes 101, nothing sent. The unused
 * arguments of a mode are not read. 106 when a key or access pointer the mode uses is
 * null. */
int STATION_CALL iChangePwdEx(const unsigned char* newKeyA, const unsigned char* access,
                              const unsigned char* newKeyB, const unsigned char* authKey,
                              int sector, int keySelect, int mode);

/* HID reader only (255 with the CH375 reader): the LED, by the state's low byte. */
int STATION_CALL iContrlLED(int state);

/* HID reader only: chooses the PSAM slot that later APDUs go to. */
int STATION_CALL iCPU_SelectPSAM(int slot);

/* HID reader only: fetches one further answer piece of a PSAM APDU: its flag (1, 2 more
 * follow; 3 last) into `flag`, its size into `length` and its bytes into `buffer` (256
 * bytes). Outputs only on success. */
int STATION_CALL iSAM_ReadOther_Response(unsigned char* flag, unsigned char* length,
                                         unsigned char* buffer);

/* HID reader only: sends an APDU of `apduLength` bytes (4 to 254) to the selected PSAM
 * and returns its response, status words last, in `answer` (256 bytes) with its size in
 * `answerLength`. The APDU travels with a zero byte inserted after the header (APDUs of
 * up to 5 bytes) or after the length byte (longer ones). 127 for an APDU that cannot be
 * sent this way (under 4 or 255 bytes, null pointers) or an answer over 255 bytes. */
int STATION_CALL iCPU_SendData(int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer);

/* HID reader only: closes the HID link, like iClose; the six arguments are ignored. */
int STATION_CALL iWriteY(int arg1, int arg2, int arg3, int arg4, int arg5, int arg6);

/* HID reader only: a trailer test routine on sector 2 (transport keys): three rounds of
 * rewriting its access bytes to FF 07 80 69 with key B and back to 08 77 8F 69 with key A,
 * each result shown as "iOpenY err:<hex>" (a message box on Windows, the debug output
 * elsewhere). Returns 0. */
int STATION_CALL iOpenY(void);

/* The first `count` bits of `data` (ceil(count / 8) bytes) as '0' and '1' characters,
 * most significant bit first, zero-terminated, into `text` (count + 1 bytes). Needs no
 * reader. Returns 1; a count of 0 or less gives the empty text. A count above 8192 (or a
 * null data pointer) gives the empty text and 0; a null text pointer gives 0. */
int STATION_CALL iGetBinanrySting(const unsigned char* data, int count, char* text);

#ifdef __cplusplus
}
#endif

#endif
