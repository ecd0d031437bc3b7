/* A client's test against the simulator: inject a fault and check that the
 * library reports it. Links against ORV31T and against the simulated D2XX
 * library itself (its OrvSim_ control interface, orv31t_sim.h), the same
 * library that ORV31T loads.
 *
 *   sim_fault      exit status 0 when every check passes
 *
 * The fault: the reply of a readout comes back short, as after a read
 * time-out. ORV31T_ReadMemory must return ORV31T_TRANSFER_INCOMPLETE and
 * leave the caller's array untouched; the next readout works again.
 */
#include <stdio.h>

#include "ORV31T.h"
#include "orv31t_sim.h"

#define COUNT 1000

static int failures = 0;

static void Expect(const char *what, ORV31T_RESULT result, ORV31T_RESULT expected) {
    printf("%s: %s", what, ORV31T_ResultName(result));
    if (result != expected) {
        printf(", expected %s", ORV31T_ResultName(expected));
        ++failures;
    }
    printf("\n");
}

int main(void) {
    static double values[COUNT];
    ORV31T_HANDLE handle = 0;
    uint32_t written = 0;
    int device;

    /* One instrument of our own: serial 4242, type 0, codes 0..65535 span -10..10. */
    OrvSim_Reset();
    device = OrvSim_AttachInstrument("4242", 0, -10.0, 0, 10.0, 65535);
    OrvSim_SetSamplesPerRead(device, 0); /* a recording completes at once */

    Expect("open", ORV31T_OpenBySerialNumber(4242, &handle), ORV31T_OK);
    Expect("start", ORV31T_Start(handle, 0, 100, COUNT), ORV31T_OK);
    Expect("write count", ORV31T_GetMemoryWriteCount(handle, &written), ORV31T_OK);
    if (written != COUNT) {
        printf("write count %lu, expected %d\n", (unsigned long)written, COUNT);
        ++failures;
    }

    /* A readout is two register reads (3 bytes each), then the samples: let
     * the two register replies pass and cut the sample reply to 10 bytes. */
    values[0] = 12345.0;
    OrvSim_LimitReadAfter(2, 10);
    Expect("short read during the readout", ORV31T_ReadMemory(handle, values, 0, COUNT), ORV31T_TRANSFER_INCOMPLETE);
    if (values[0] != 12345.0) {
        printf("the array was written by a failed readout\n");
        ++failures;
    }
    Expect("readout after the fault", ORV31T_ReadMemory(handle, values, 0, COUNT), ORV31T_OK);
    Expect("close", ORV31T_Close(handle), ORV31T_OK);

    if (failures != 0) {
        printf("FAIL: %d check(s)\n", failures);
        return 1;
    }
    printf("PASS\n");
    return 0;
}
