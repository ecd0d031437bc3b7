// The capture drawn by gnuplot into a PNG image, the trigger marked.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "outputs.h"
#include "platform.h"
#include "results.h"

namespace {

std::string GnuplotQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

bool FileHasContent(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool content = fgetc(file) != EOF;
    fclose(file);
    return content;
}

}  // namespace

int WritePlot(const Capture &capture, const OutputTarget &target) {
    const CaptureInfo &info = capture.info;
    const std::string &path = target.path;
    fflush(stdout);
    remove(path.c_str());  // so that an old image cannot pass for a new one
    FILE *pipe = StartGnuplot();
    if (pipe == nullptr) {
        fprintf(stderr, "orv31t: cannot start gnuplot: %s\n", strerror(errno));
        return kExitFailure;
    }
    std::string title = "ORV-31T capture, " + std::to_string(capture.values.size()) + " samples";
    if (info.serialKnown) title += ", serial " + std::to_string(info.serial);
    fprintf(pipe,
            "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) { set terminal pngcairo size 1200,500 } "
            "else { set terminal png size 1200,500 }\n");
    fprintf(pipe, "set output %s\n", GnuplotQuote(path).c_str());
    fprintf(pipe, "set title %s\n", GnuplotQuote(title).c_str());
    fprintf(pipe, "set xlabel 'recording index'\nset ylabel 'value'\nset grid\nset key top right\n");
    fprintf(pipe, "set xrange [0:%zu]\n", capture.values.size() > 1 ? capture.values.size() - 1 : 1);
    if (info.triggered) {
        unsigned long trigger = info.triggerIndex;
        fprintf(pipe, "set arrow from %lu, graph 0 to %lu, graph 1 nohead lc rgb 'red' dt 2 lw 2\n", trigger, trigger);
        fprintf(pipe, "set label 'trigger (%lu)' at %lu, graph 0.95 offset 1,0 tc rgb 'red'\n", trigger, trigger);
    }
    fprintf(pipe, "plot '-' using 1:2 with lines lc rgb '#1f5fa8' title 'signal'\n");
    for (size_t i = 0; i < capture.values.size(); ++i)
        fprintf(pipe, "%zu %s\n", i, FormatDouble(capture.values[i]).c_str());
    fprintf(pipe, "e\n");
    int status = FinishGnuplot(pipe);
    if (status == 127) {
        fprintf(stderr, "orv31t: cannot run gnuplot: it is not installed or not on PATH\n");
        return kExitFailure;
    }
    if (status != 0) {
        fprintf(stderr, "orv31t: gnuplot failed (exit status %d) drawing %s\n", status, path.c_str());
        return kExitFailure;
    }
    if (!FileHasContent(path)) {
        fprintf(stderr, "orv31t: gnuplot wrote nothing to %s\n", path.c_str());
        return kExitFailure;
    }
    return kExitOk;
}
