// A stand-in for gnuplot on Windows, where the tests have none: answers
// --version, then says it started (its process id into the file named by
// FAKE_GNUPLOT_PID) and waits 6 s to be killed, so that a test can interrupt
// orv31t while it draws. Not killed, it leaves FAKE_GNUPLOT_PID.survived.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) return 0;
    const char *marker = getenv("FAKE_GNUPLOT_PID");
    if (marker == nullptr) return 3;
    char temporary[MAX_PATH + 8];
    snprintf(temporary, sizeof temporary, "%s.tmp", marker);
    FILE *file = fopen(temporary, "w");
    if (file == nullptr) return 4;
    fprintf(file, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    fclose(file);
    MoveFileExA(temporary, marker, MOVEFILE_REPLACE_EXISTING);
    Sleep(6000);
    snprintf(temporary, sizeof temporary, "%s.survived", marker);
    file = fopen(temporary, "w");
    if (file != nullptr) fclose(file);
    return 5;
}
