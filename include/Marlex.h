/* Marlex: the session-handle HID card reader library (Marlex.dll, libMarlex.so), for the
 * same readers as Corvex.
 *
 * Corvex.h declares many of the same names (OpenUsb, Beeps, PSAM_SendData, ...) with
 * other arguments: here each takes the session handle first. A program includes one of
 * the two headers, never both, and loads or links one library per name.
 *
 * OpenUsb returns the session handle; at most one session is open at a time. Every other
 * function takes it first and refuses anything but the open session (null, made up, or
 * closed) with READER_NOT_OPEN before touching anything. Results are as in Corvex
 * (ReaderResult.h): READER_OK, a link code, the reader's own status byte, or the
 * export's own failure code named below; outputs are written only on READER_OK unless
 * said otherwise, and a null pointer where a function must write is refused with its
 * own code. Answer buffers hold 256 bytes. Calls made from several threads at once run
 * one after the other; each exchange with the reader is atomic towards every other
 * library and program on it, a card session of several calls is not. */
#ifndef MARLEX_H
#define MARLEX_H

#include "ReaderResult.h"
#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* MarlexSession;

/* Opens the reader (vendor 0x1234, product 0x5678, else 0x5689) and returns the session,
 * or null when no reader is found or a session is already open (left as it is). */
MarlexSession STATION_CALL OpenUsb(void);

/* Closes the open session and returns 1; returns 0 and changes nothing for any other
 * handle. A new OpenUsb may follow. */
int STATION_CALL CloseUsb(MarlexSession session);

/* Sounds the beeper (the value's low 16 bits). Own code: READER_FAIL_BEEP_LED. */
int STATION_CALL Beeps(MarlexSession session, int value);

/* Sets the LEDs (the value's low 16 bits). Own code: READER_FAIL_BEEP_LED. */
int STATION_CALL LED_Control(MarlexSession session, int value);

/* Finds, and selects, an M1 card: its serial number (little-endian card bytes) into
 * *serial. Own code: READER_FAIL_M1_SEARCHCARD. */
int STATION_CALL M1_SearchCard(MarlexSession session, int mode, unsigned int* serial);

/* Activates the contactless CPU card: its ATS into buffer (256 bytes), its length into
 * *length. Own code: READER_FAIL_RF_RATS. */
int STATION_CALL RF_SC_RATS(MarlexSession session, unsigned char* length, unsigned char* buffer);

/* Sends the APDU (apduLength bytes, at most 255) to the contactless card; the response
 * with its two status bytes into answer (256 bytes), its length into *answerLength. A
 * whole APDU that fails sets the length to 0; a failing continuation leaves the pieces
 * gathered so far. Own code: READER_FAIL_RF_SEND. */
int STATION_CALL RF_SC_SendData(MarlexSession session, int apduLength, const unsigned char* apdu,
                                unsigned char* answerLength, unsigned char* answer);

/* Chooses the PSAM slot that PSAM_SendData talks to. Own code: READER_FAIL_PSAM. */
int STATION_CALL PSAM_Select(MarlexSession session, int slot);

/* Sends the APDU to the selected PSAM, answers as RF_SC_SendData.
 * Own code: READER_FAIL_PSAM_SEND. */
int STATION_CALL PSAM_SendData(MarlexSession session, int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer);

/* Resets the PSAM in slot: its answer to reset into buffer (256 bytes), its length into
 * *length. Own code: READER_FAIL_PSAM. */
int STATION_CALL PSAM_RATS(MarlexSession session, int slot, unsigned char* length,
                           unsigned char* buffer);

/* The reader's firmware version into text23 (23 bytes): at most 22 characters and a
 * terminating zero. Nothing is written on failure. Own code: READER_FAIL_STATUS. */
int STATION_CALL getFirmwareVersion(MarlexSession session, char* text23);

/* Switches the contactless field off. Own code: READER_FAIL_PSAM. */
int STATION_CALL RF_Poweroff(MarlexSession session);

/* Powers the PSAM in slot off. Own code: READER_FAIL_PSAM. */
int STATION_CALL PSAM_Poweroff(MarlexSession session, int slot);

#ifdef __cplusplus
}
#endif

#endif
