/* Corvex: the HID card reader library (reader session, M1 cards, PSAM and contactless
 * CPU cards). Every function returns a result code from 0 to 255; 0 is success. */
#ifndef CORVEX_H
#define CORVEX_H

#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reader session and device commands */
int STATION_CALL OpenUsb(int unused);
int STATION_CALL CloseUsb(void);
int STATION_CALL ReadStatus(unsigned char* record30);
int STATION_CALL Beeps(int value);
int STATION_CALL LED_Control(int value);
int STATION_CALL M1_Config(void);
int STATION_CALL TY_UpdateFW(int first, int length, const unsigned char* data);

/* M1 card commands */
int STATION_CALL M1_Request(int mode, unsigned char* answer);
int STATION_CALL M1_Anticoll(int mode, unsigned int* serial);
int STATION_CALL M1_Select(unsigned int serial, unsigned char* answer);
int STATION_CALL M1_SearchCard(int mode, unsigned int* serial);
int STATION_CALL M1_RestCard(int value);
int STATION_CALL M1_LoadKey(int keyType, int sector, const unsigned char* key6);
int STATION_CALL M1_AuthKey(int keyType, int sector);
int STATION_CALL M1_DirectAuthKey(int keyType, int sector, const unsigned char* key6);
int STATION_CALL M1_ReadCard(int block, unsigned char* data16);
int STATION_CALL M1_WriteCard(int block, const unsigned char* data16);
int STATION_CALL M1_initValue(int block, int value);
int STATION_CALL M1_AddVal(int block, int value);
int STATION_CALL M1_DecVal(int block, int value);
int STATION_CALL M1_ReadVal(int block, int* value);
int STATION_CALL M1_Halt(void);
int STATION_CALL M1_ChangeCB(int sector, const unsigned char* keyA6, int access0, int access1,
                             int access2, int access3, int further, const unsigned char* keyB6);
int STATION_CALL M1_WriteAccount(int first, int length, const unsigned char* data,
                                 const char* text18, const char* text12, const char* text7,
                                 int tailLength, const unsigned char* tail);
int STATION_CALL M1_ReadSect(int sector, unsigned char* data56);
int STATION_CALL M1_WriteSect(int sector, const unsigned char* data48);

/* PSAM and contactless CPU cards; answer buffers hold 256 bytes */
int STATION_CALL PSAM_RATS(int slot, unsigned char* length, unsigned char* buffer);
int STATION_CALL PSAM_Select(int slot);
int STATION_CALL PSAM_SendData(int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer);
int STATION_CALL PSAM_ReadOther_Response(unsigned char* flag, unsigned char* length,
                                         unsigned char* buffer);
int STATION_CALL RF_SC_RATS(unsigned char* length, unsigned char* buffer);
int STATION_CALL RF_SC_SendData(int apduLength, const unsigned char* apdu,
                                unsigned char* answerLength, unsigned char* answer);

#ifdef __cplusplus
}
#endif

#endif
