/* Result codes of the HID reader libraries (Corvex and Marlex). Every reader export
 * returns one of these, 0 to 255, in an int:
 *   - READER_OK on success;
 *   - a link code: the request could not be exchanged with the reader;
 *   - the export's own failure code (READER_FAIL_...): something failed inside the
 *     export itself, or it refused its arguments before sending anything;
 *   - any other value is the reader's own status byte for the command (a card error,
 *     for instance), passed through unchanged. */
#ifndef READER_RESULT_H
#define READER_RESULT_H

#define READER_OK 0

/* Link codes */
#define READER_NO_DEVICE 16     /* opening: no HID device with vendor 0x1234 and product 0x5678 or 0x5689 */
#define READER_TIMEOUT 17       /* no answer within 3000 ms */
#define READER_BAD_ECHO 22      /* the answer belongs to another command */
#define READER_BAD_CHECKSUM 23  /* the answer's checksum is wrong */
#define READER_BAD_LENGTH 24    /* the answer's length check is wrong, or its length is below 2 or above 58 */
#define READER_EXCHANGE_FAILED 48 /* a payload over 57 bytes, or a failure inside the exchange */
#define READER_NOT_OPEN 92      /* the reader is not open (or a Marlex handle is not the open session) */
#define READER_OPEN_FAILED 93   /* a failure inside the open step */
#define READER_WRITE_FAILED 94  /* writing the request report failed (the reader was unplugged, say) */
#define READER_BAD_HEADER 95    /* the answer's header is not A2 13 B4 */

/* The exports' own failure codes */
#define READER_FAIL_STATUS 49        /* ReadStatus, getFirmwareVersion */
#define READER_FAIL_BEEP_LED 50      /* Beeps, LED_Control */
#define READER_FAIL_M1_REQUEST 51
#define READER_FAIL_M1_ANTICOLL 52
#define READER_FAIL_M1_SELECT 53
#define READER_FAIL_M1_SEARCHCARD 54
#define READER_FAIL_M1_RESTCARD 55
#define READER_FAIL_M1_LOADKEY 56
#define READER_FAIL_M1_AUTHKEY 57
#define READER_FAIL_M1_DIRECTAUTHKEY 58
#define READER_FAIL_M1_READCARD 59
#define READER_FAIL_M1_WRITECARD 60
#define READER_FAIL_M1_INITVALUE 61
#define READER_FAIL_M1_ADDVAL 62
#define READER_FAIL_M1_DECVAL 63
#define READER_FAIL_M1_READVAL 64
#define READER_FAIL_M1_HALT 65
#define READER_FAIL_M1_CHANGECB 66
#define READER_FAIL_M1_WRITEACCOUNT 67
#define READER_FAIL_M1_READSECT 124
#define READER_FAIL_M1_WRITESECT 125 /* also TY_UpdateFW */
#define READER_FAIL_UPDATEFW 125
#define READER_FAIL_PSAM 126         /* PSAM_RATS, PSAM_Select, PSAM_Poweroff, RF_Poweroff */
#define READER_FAIL_PSAM_SEND 127    /* PSAM_SendData, PSAM_ReadOther_Response */
#define READER_FAIL_RF_RATS 128
#define READER_FAIL_RF_SEND 129

/* Key types of the M1 authentication exports */
#define READER_KEY_A 0
#define READER_KEY_B 1

#endif
