/* The calls of the outside reader library ZELT_MF_VQM_M1 that the ZELT build of
 * TALV_Cardlib makes. On Windows the reader calls are imported by ordinal (the number
 * after each declaration); their names here are only this project's way to call them.
 * On Linux every call is linked under its name. Reader calls return a 16-bit value,
 * 0 for success; lengths they hand back are 16-bit. */
#ifndef VQM_API_H
#define VQM_API_H

#include "StationCall.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reader session, LED and beeper */
unsigned short STATION_CALL VQM_PortOpen(int port, int speed);            /* 100 */
unsigned short STATION_CALL VQM_PortClose(void);                          /* 101 */
unsigned short STATION_CALL VQM_Led(int on);                              /* 105 */
unsigned short STATION_CALL VQM_Beeper(int on);                           /* 106 */

/* Card in the field */
unsigned short STATION_CALL VQM_CardRequest(int mode, unsigned int* answer);  /* 700 */
unsigned short STATION_CALL VQM_CardSerial(int mode, unsigned int* serial);   /* 701 */
unsigned short STATION_CALL VQM_FieldReset(int value);                    /* 712 */
unsigned short STATION_CALL VQM_CpuActivate(int mode, unsigned short* length,
                                            unsigned char* ats);          /* 753 */
unsigned short STATION_CALL VQM_CpuBlock(const unsigned char* block, int length,
                                         unsigned char* answer,
                                         unsigned short* answerLength);   /* 754 */

/* PSAM */
unsigned short STATION_CALL VQM_PsamReset(unsigned short* length, unsigned char* atr); /* 770 */
unsigned short STATION_CALL VQM_PsamApdu(int length, const unsigned char* apdu,
                                         unsigned short* answerLength,
                                         unsigned char* answer);          /* 772 */
unsigned short STATION_CALL VQM_PsamSlot(int slot);                       /* 775 */

/* The card-data calls "VQM_bProbe", "VQM_iOpen", "iClose" (also ordinal 3), "iScanCard",
 * "iRead", "iWrite" and "iChangePwdEx" (also ordinal 8) are found by name at run time,
 * never linked: their names are TALV_Cardlib's own exports too. */

/* Room a caller gives for a contactless answer block: the two prologue bytes and a
 * response of up to 255 bytes. */
#define VQM_BLOCK_ANSWER_ROOM 260

#ifdef __cplusplus
}
#endif

#endif
