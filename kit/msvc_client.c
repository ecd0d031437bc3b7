/* A client linked the way Microsoft's linker links it: against
 * lib/<arch>/ORV31T.lib (COFF short imports: of the decorated stdcall names
 * for x86, of the plain names for x64). It uses no C runtime, so that it
 * links without one; the exit code tells what failed. */
#include "ORV31T.h"

int _fltused = 0; /* the compiler's marker for floating-point use */

int Start(void) {
    int32_t devices = 0;
    ORV31T_HANDLE handle = 0;
    uint8_t running = 1;
    double values[4] = {0, 0, 0, 0};
    int polls;
    if (ORV31T_GetNumberOfDevices(&devices) != ORV31T_OK || devices != 1) return 10;
    if (ORV31T_Open(&handle) != ORV31T_OK) return 11;
    if (ORV31T_Start(handle, 1, 0, 4) != ORV31T_OK) return 12;
    for (polls = 0; running && polls < 1000; ++polls)
        if (ORV31T_GetStatus(handle, &running, 0, 0, 0) != ORV31T_OK) return 13;
    if (running) return 14;
    if (ORV31T_ReadMemory(handle, values, 0, 4) != ORV31T_OK) return 15;
    /* demo.ini: a 5 V sine rising from 0 V by about 0.0157 V a sample. */
    if (!(values[0] > -0.001 && values[0] < 0.001 && values[3] > 0.04 && values[3] < 0.05)) return 16;
    if (ORV31T_Close(handle) != ORV31T_OK) return 17;
    return 0;
}
