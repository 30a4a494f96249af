/* Calling convention of every exported function of the station device layer.
 *
 * STATION_CALL stands between the return type and the name of each export:
 *   - 32-bit Windows: __stdcall (WINAPI), the callee removes its arguments from the
 *     stack. The DLLs export the plain names ("OpenUsb", never "_OpenUsb@4"), so
 *     GetProcAddress(module, "OpenUsb") finds them; the import libraries bind the
 *     decorated names a compiler asks for to those plain exports. A function pointer
 *     for a looked-up export must carry STATION_CALL too:
 *         typedef int (STATION_CALL *OpenUsbFn)(int);
 *   - Linux: empty, the platform's only C calling convention.
 * Every argument is a 32-bit integer or a pointer; every export is extern "C" when
 * these headers are read by a C++ compiler. */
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
