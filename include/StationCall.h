/* Calling convention of every exported function of the station device layer.
 * 32-bit Windows: __stdcall with plain names. Linux: the platform's default. */
#ifndef STATION_CALL_H
#define STATION_CALL_H

#if defined(_WIN32)
#define STATION_CALL __stdcall
#else
#define STATION_CALL
#endif

#ifdef __cplusplus
#define STATION_EXTERN_C extern "C"
#else
#define STATION_EXTERN_C
#endif

#endif
