/* Marlex: the session-handle HID reader library. OpenUsb returns the session handle
 * that every other function takes first; at most one session is open at a time. */
#ifndef MARLEX_H
#define MARLEX_H

#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* MarlexSession;

MarlexSession STATION_CALL OpenUsb(void);
int STATION_CALL CloseUsb(MarlexSession session);
int STATION_CALL Beeps(MarlexSession session, int value);
int STATION_CALL LED_Control(MarlexSession session, int value);
int STATION_CALL M1_SearchCard(MarlexSession session, int mode, unsigned int* serial);
int STATION_CALL RF_SC_RATS(MarlexSession session, unsigned char* length, unsigned char* buffer);
int STATION_CALL RF_SC_SendData(MarlexSession session, int apduLength, const unsigned char* apdu,
                                unsigned char* answerLength, unsigned char* answer);
int STATION_CALL PSAM_Select(MarlexSession session, int slot);
int STATION_CALL PSAM_SendData(MarlexSession session, int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer);
int STATION_CALL PSAM_RATS(MarlexSession session, int slot, unsigned char* length,
                           unsigned char* buffer);
int STATION_CALL getFirmwareVersion(MarlexSession session, char* text23);
int STATION_CALL RF_Poweroff(MarlexSession session);
int STATION_CALL PSAM_Poweroff(MarlexSession session, int slot);

#ifdef __cplusplus
}
#endif

#endif
