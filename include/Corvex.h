/* Corvex: the HID card reader library (Corvex.dll, libCorvex.so): the reader session,
 * M1 cards (MIFARE Classic 1K), PSAM modules and contactless CPU cards.
 *
 * Marlex.h declares many of the same names (OpenUsb, Beeps, PSAM_SendData, ...) with
 * other arguments: Marlex takes a session handle first. A program includes one of the
 * two headers, never both, and loads or links one library per name.
 *
 * Every function returns a result code from 0 to 255 (ReaderResult.h): READER_OK, a
 * link code (READER_NOT_OPEN before OpenUsb or after CloseUsb, READER_TIMEOUT,
 * READER_WRITE_FAILED, READER_BAD_HEADER, READER_BAD_LENGTH, READER_BAD_CHECKSUM,
 * READER_BAD_ECHO, READER_EXCHANGE_FAILED), the reader's own status byte for a card
 * error, or the export's own failure code named below. A null pointer where a function
 * must read or write is refused with its own code before anything is sent. Outputs are
 * written only on READER_OK unless said otherwise. An argument sent as one byte uses only
 * its low byte. Every buffer is the caller's and is not kept past the call.
 *
 * One reader session per process; calls made from several threads at once run one after
 * the other. Each exchange with the reader is atomic towards every other library and
 * program on it; a card session of several calls (authenticate, then read) is not. */
#ifndef CORVEX_H
#define CORVEX_H

#include "ReaderResult.h"
#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Reader session and device commands ---- */

/* Opens the reader (vendor 0x1234, product 0x5678, else 0x5689) and starts its receiver;
 * an open session is closed first. The argument is not used.
 * Returns READER_OK, READER_NO_DEVICE or READER_OPEN_FAILED. */
int STATION_CALL OpenUsb(int unused);

/* Ends the receiver and closes the reader. Returns 1 when a reader was open, -1 when
 * none was (the only export outside 0 to 255). */
int STATION_CALL CloseUsb(void);

/* Reads the reader's status record into record30 (30 bytes; bytes past the reader's
 * answer are 0). The firmware version text starts at byte 8.
 * Own code: READER_FAIL_STATUS. */
int STATION_CALL ReadStatus(unsigned char* record30);

/* Sounds the beeper; the value's low 16 bits go to the reader.
 * Own code: READER_FAIL_BEEP_LED. */
int STATION_CALL Beeps(int value);

/* Sets the LEDs; the value's low 16 bits go to the reader.
 * Own code: READER_FAIL_BEEP_LED. */
int STATION_CALL LED_Control(int value);

/* Does nothing and returns READER_OK (kept for callers that expect it). */
int STATION_CALL M1_Config(void);

/* Sends one block of a firmware update: the first byte, the length and `length` bytes of
 * data (at most 54). More than 54 bytes returns READER_FAIL_UPDATEFW with nothing sent. */
int STATION_CALL TY_UpdateFW(int first, int length, const unsigned char* data);

/* ---- M1 cards ----
 * A card is reached by M1_Request, M1_Anticoll and M1_Select (or M1_SearchCard), then a
 * sector is opened with M1_DirectAuthKey (or M1_LoadKey and M1_AuthKey). Key types:
 * READER_KEY_A (0) or READER_KEY_B (1). Serial numbers and values are 32-bit integers
 * whose little-endian bytes are the card's bytes. Blocks 0 to 63, sectors 0 to 15. */

/* Asks for a card in the field: mode 0 for cards that are not halted, another mode
 * (1, say) for halted cards too. answer (1 byte): the first byte of the card's answer to
 * request. Own code: READER_FAIL_M1_REQUEST. */
int STATION_CALL M1_Request(int mode, unsigned char* answer);

/* Anticollision: the serial number of one card into *serial.
 * Own code: READER_FAIL_M1_ANTICOLL. */
int STATION_CALL M1_Anticoll(int mode, unsigned int* serial);

/* Selects the card with this serial number. answer (1 byte): its select answer (SAK).
 * Own code: READER_FAIL_M1_SELECT. */
int STATION_CALL M1_Select(unsigned int serial, unsigned char* answer);

/* Request, anticollision and select in one command: the serial number into *serial.
 * Own code: READER_FAIL_M1_SEARCHCARD. */
int STATION_CALL M1_SearchCard(int mode, unsigned int* serial);

/* Resets the card field; the value goes to the reader as one byte.
 * Own code: READER_FAIL_M1_RESTCARD. */
int STATION_CALL M1_RestCard(int value);

/* Loads key6 (6 bytes) into the reader for keyType and sector, for M1_AuthKey.
 * Own code: READER_FAIL_M1_LOADKEY. */
int STATION_CALL M1_LoadKey(int keyType, int sector, const unsigned char* key6);

/* Authenticates sector with the key loaded by M1_LoadKey.
 * Own code: READER_FAIL_M1_AUTHKEY. */
int STATION_CALL M1_AuthKey(int keyType, int sector);

/* Authenticates sector with key6 (6 bytes) given here.
 * Own code: READER_FAIL_M1_DIRECTAUTHKEY. */
int STATION_CALL M1_DirectAuthKey(int keyType, int sector, const unsigned char* key6);

/* Reads block (0-63) of an authenticated sector into data16 (16 bytes).
 * Own code: READER_FAIL_M1_READCARD. */
int STATION_CALL M1_ReadCard(int block, unsigned char* data16);

/* Writes data16 (16 bytes) to block. Own code: READER_FAIL_M1_WRITECARD. */
int STATION_CALL M1_WriteCard(int block, const unsigned char* data16);

/* Makes block a value block holding value. Own code: READER_FAIL_M1_INITVALUE. */
int STATION_CALL M1_initValue(int block, int value);

/* Adds value to the value block. Own code: READER_FAIL_M1_ADDVAL. */
int STATION_CALL M1_AddVal(int block, int value);

/* Subtracts value from the value block. Own code: READER_FAIL_M1_DECVAL. */
int STATION_CALL M1_DecVal(int block, int value);

/* Reads the value block into *value. Own code: READER_FAIL_M1_READVAL. */
int STATION_CALL M1_ReadVal(int block, int* value);

/* Halts the selected card. Own code: READER_FAIL_M1_HALT. */
int STATION_CALL M1_Halt(void);

/* Rewrites the trailer of sector: key A (keyA6, 6 bytes), the access conditions of its
 * four blocks (access0 to access3, one byte each), the further byte and key B (keyB6,
 * 6 bytes). Own code: READER_FAIL_M1_CHANGECB. */
int STATION_CALL M1_ChangeCB(int sector, const unsigned char* keyA6, int access0, int access1,
                             int access2, int access3, int further, const unsigned char* keyB6);

/* Writes an account record from block `first`: `length` data bytes, the texts text18,
 * text12 and text7 (zero-terminated, at most 18, 12 and 7 characters) and tailLength
 * bytes of tail. A record with length + tailLength above 16, or a text longer than its
 * field, returns READER_FAIL_M1_WRITEACCOUNT with nothing sent; data or tail may be
 * null when its length is 0. */
int STATION_CALL M1_WriteAccount(int first, int length, const unsigned char* data,
                                 const char* text18, const char* text12, const char* text7,
                                 int tailLength, const unsigned char* tail);

/* Reads a whole sector into data56: give it 56 bytes; the sector's 48 data bytes come
 * first. The count copied is not reported. Own code: READER_FAIL_M1_READSECT. */
int STATION_CALL M1_ReadSect(int sector, unsigned char* data56);

/* Writes the 48 data bytes of sector from data48. Own code: READER_FAIL_M1_WRITESECT. */
int STATION_CALL M1_WriteSect(int sector, const unsigned char* data48);

/* ---- PSAM modules and contactless CPU cards ----
 * Answer buffers hold 256 bytes; *length is their count (at most 255). An APDU response
 * ends with the card's two status bytes. APDUs of any length up to 255 bytes are sent in
 * pieces as the reader needs, and answers in pieces are gathered. */

/* Resets the PSAM in slot: its answer to reset into buffer, its length into *length.
 * Own code: READER_FAIL_PSAM. */
int STATION_CALL PSAM_RATS(int slot, unsigned char* length, unsigned char* buffer);

/* Chooses the PSAM slot that PSAM_SendData talks to. Own code: READER_FAIL_PSAM. */
int STATION_CALL PSAM_Select(int slot);

/* Sends the APDU (apduLength bytes) to the selected PSAM; the response into answer
 * (256 bytes), its length into *answerLength. A whole APDU that fails sets the length to
 * 0; a failing continuation leaves the pieces gathered so far with their length; a
 * response that would pass 255 bytes returns READER_FAIL_PSAM_SEND with the pieces that
 * fit. Own code: READER_FAIL_PSAM_SEND. */
int STATION_CALL PSAM_SendData(int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer);

/* Fetches one more answer piece from the PSAM: its piece flag into *flag (1 or 2: more
 * follow; 3: last), the piece into buffer (256 bytes) and its length into *length.
 * Own code: READER_FAIL_PSAM_SEND. */
int STATION_CALL PSAM_ReadOther_Response(unsigned char* flag, unsigned char* length,
                                         unsigned char* buffer);

/* Activates the contactless CPU card in the field: its answer to select (ATS) into
 * buffer (256 bytes), its length into *length. Own code: READER_FAIL_RF_RATS. */
int STATION_CALL RF_SC_RATS(unsigned char* length, unsigned char* buffer);

/* Sends the APDU (apduLength bytes) to the contactless card; the response into answer
 * (256 bytes), its length into *answerLength, with the same partial results as
 * PSAM_SendData. Own code: READER_FAIL_RF_SEND. */
int STATION_CALL RF_SC_SendData(int apduLength, const unsigned char* apdu,
                                unsigned char* answerLength, unsigned char* answer);

#ifdef __cplusplus
}
#endif

#endif
