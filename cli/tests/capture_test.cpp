// `orv31t record --out FILE` in-process against the simulator: the file reads
// back to exactly the doubles that ORV31T_ReadMemory gives (bit for bit), the
// header names the recording, and the from_trigger and time columns follow
// the index; `orv31t convert` writes it again unchanged, without the driver.
// A series: the instrument failing or timing out mid-series keeps the
// finished captures; two instruments are driven by a thread each, never by
// the caller.
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ORV31T.h"
#include "commands.h"
#include "orv31t_sim.h"

namespace {

int failures = 0;

void Check(bool good, const std::string &what) {
    if (!good) {
        printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

struct CsvFile {
    std::map<std::string, std::string> header;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

CsvFile ReadCsv(const std::string &path) {
    CsvFile csv;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        Check(line.find('\r') == std::string::npos, "a line of " + path + " ends with \\r");
        if (line.rfind("# ", 0) == 0) {
            size_t colon = line.find(": ");
            if (colon != std::string::npos) csv.header[line.substr(2, colon - 2)] = line.substr(colon + 2);
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream stream(line);
        std::string cell;
        while (std::getline(stream, cell, ',')) cells.push_back(cell);
        if (csv.columns.empty())
            csv.columns = cells;
        else
            csv.rows.push_back(cells);
    }
    return csv;
}

// The bits of a double, to compare values exactly (also -0.0 against 0.0).
uint64_t Bits(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool ParseDouble(const std::string &text, double *value) {
    std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

int Record(std::vector<std::string> args) {
    args.insert(args.begin(), {"orv31t", "record"});
    return RunCommandLine(args);
}

// The values of the recording still in the simulated instrument.
std::vector<double> ReadBack(size_t count) {
    std::vector<double> values(count, 0.0);
    ORV31T_HANDLE handle = 0;
    Check(ORV31T_OpenBySerialNumber(1001, &handle) == ORV31T_OK, "reopening the instrument");
    Check(ORV31T_ReadMemory(handle, values.data(), 0, static_cast<int32_t>(count)) == ORV31T_OK, "ORV31T_ReadMemory");
    ORV31T_Close(handle);
    return values;
}

void CheckCapture(const char *name, const std::vector<std::string> &args, bool triggered, double samplePeriod) {
    const std::string path = std::string("capture_test_") + name + ".csv";
    std::vector<std::string> all = args;
    all.push_back("--out");
    all.push_back(path);
    Check(Record(all) == 0, std::string(name) + ": record failed");
    CsvFile csv = ReadCsv(path);
    std::string expectedColumns = "index";
    if (triggered) expectedColumns += ",from_trigger";
    if (samplePeriod > 0.0) expectedColumns += ",time";
    expectedColumns += ",value";
    std::string columns;
    for (const std::string &column : csv.columns) columns += (columns.empty() ? "" : ",") + column;
    Check(columns == expectedColumns, std::string(name) + ": columns " + columns);
    Check(csv.header.count("serial") && csv.header["serial"] == "1001", std::string(name) + ": serial");
    Check(csv.header["writer"].rfind("orv31t ", 0) == 0, std::string(name) + ": writer");
    const long triggerIndex = triggered ? std::stol(csv.header["trigger_index"]) : 0;
    if (!triggered) Check(csv.header["trigger_index"] == "none", std::string(name) + ": trigger_index");

    std::vector<double> expected = ReadBack(csv.rows.size());
    Check(!csv.rows.empty(), std::string(name) + ": no rows");
    for (size_t i = 0; i < csv.rows.size(); ++i) {
        const std::vector<std::string> &row = csv.rows[i];
        const std::string where = std::string(name) + ": row " + std::to_string(i) + " ";
        if (row.size() != csv.columns.size()) {
            Check(false, where + "has " + std::to_string(row.size()) + " cells");
            break;
        }
        double value = 0.0;
        bool good = row[0] == std::to_string(i) && ParseDouble(row.back(), &value) && Bits(value) == Bits(expected[i]);
        if (triggered) good = good && std::stol(row[1]) == static_cast<long>(i) - triggerIndex;
        if (samplePeriod > 0.0) {
            double time = 0.0;
            double exact = static_cast<double>(i) * samplePeriod;
            good = good && ParseDouble(row[csv.columns.size() - 2], &time) && Bits(time) == Bits(exact);
        }
        if (!good) {
            Check(false, where + "differs from ORV31T_ReadMemory: " + row.back());
            break;
        }
    }
    remove(path.c_str());
}

std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// `orv31t convert` of a recorded capture writes the same CSV, page and
// session as record did, without a single D2XX call.
void CheckConvert() {
    const std::vector<std::string> names = {"convert_in.csv",  "convert_in.html",  "convert_in.sr",
                                            "convert_out.csv", "convert_out.html", "convert_out.sr"};
    Check(Record({"--trigger", "0", "--level", "1", "--count", "2000", "--sample-period", "2.5e-7", "--unit", "mV",
                  "--out", names[0], "--html", names[1], "--sr", names[2]}) == 0,
          "convert: record failed");
    Check(ReadCsv(names[0]).header["unit"] == "mV", "convert: the unit line");
    OrvSim_ClearLog();
    Check(RunCommandLine({"orv31t", "convert", names[0], "--out", names[3], "--html", names[4], "--sr", names[5]}) == 0,
          "convert failed");
    Check(OrvSim_LogSize() == 0, "convert made " + std::to_string(OrvSim_LogSize()) + " D2XX calls");
    for (size_t i = 0; i < 3; ++i) {
        const std::string recorded = FileBytes(names[i]);
        Check(!recorded.empty() && FileBytes(names[i + 3]) == recorded,
              "convert: " + names[i + 3] + " differs from " + names[i]);
    }
    for (const std::string &name : names) remove(name.c_str());
}

// Completion rests on the write count and the trigger index, whatever the
// status bits other than triggerValid say: with statusBit0, statusBit6 and
// statusBit7 held at 0 or at 1 the whole recording is read, and only then.
void CheckCompletion(int device) {
    OrvSim_SetSamplesPerRead(device, 256);
    struct Case {
        uint32_t status;
        bool triggered;
    };
    const Case cases[] = {{0x00, false}, {0x01, false}, {0xC1, false}, {0x08, true}, {0x09, true}, {0xC8, true}};
    for (const Case &test : cases) {
        OrvSim_ForceRegister(device, 0x41, test.status);
        const std::string path = "capture_test_completion.csv";
        std::vector<std::string> args = {"--count", "3000", "--timeout", "20", "--out", path};
        if (test.triggered) args.insert(args.end(), {"--trigger", "4"});  // trigger index 0
        char name[48];
        snprintf(name, sizeof name, "status 0x%02X%s", static_cast<unsigned>(test.status),
                 test.triggered ? ", triggered" : "");
        Check(Record(args) == 0, std::string(name) + ": record failed");
        Check(ReadCsv(path).rows.size() == 3000, std::string(name) + ": not 3000 rows");
        remove(path.c_str());
        OrvSim_ReleaseRegister(device, 0x41);
    }
    OrvSim_SetSamplesPerRead(device, 4096);
}

// The series index's rows after its column line, split at commas (the
// names here hold none).
std::vector<std::vector<std::string>> IndexRows(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        if (first) continue;
        std::vector<std::string> cells;
        std::stringstream stream(line);
        std::string cell;
        while (std::getline(stream, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

bool Exists(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file != nullptr) fclose(file);
    return file != nullptr;
}

size_t CountCalls(SimCall call) {
    size_t count = 0;
    SimLogEntry entry;
    for (size_t i = 0; OrvSim_LogEntry(i, &entry) == 0; ++i)
        if (entry.call == call) ++count;
    return count;
}

// The instrument failing in the third capture of four: the error ends the
// series with exit 1, the two finished captures and their index rows stay,
// nothing of the third or fourth is written, the instrument is closed.
void CheckSeriesFailure() {
    OrvSim_Reset();
    OrvSim_AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
    // How many reads an open and a capture cost, to fail the third capture's first.
    size_t reads[2] = {};
    for (long repeat = 1; repeat <= 2; ++repeat) {
        OrvSim_ClearLog();
        Check(Record({"--repeat", std::to_string(repeat), "--out", "series_count_{n}.csv", "--index",
                      "series_count.csv"}) == 0,
              "series of " + std::to_string(repeat));
        reads[repeat - 1] = CountCalls(SIM_FT_READ);
    }
    const size_t perCapture = reads[1] - reads[0];
    const size_t opening = reads[0] - perCapture;
    Check(perCapture > 0, "a capture reads nothing");
    for (int n = 1; n <= 4; ++n) remove(("series_fail_" + std::to_string(n) + ".csv").c_str());
    OrvSim_FailCallAfter(SIM_FT_READ, 4 /* FT_IO_ERROR */, static_cast<int>(opening + 2 * perCapture), 1000);
    Check(Record({"--repeat", "4", "--out", "series_fail_{n}.csv", "--index", "series_fail.csv"}) == 1,
          "a failing instrument: exit status is not 1");
    Check(Exists("series_fail_1.csv") && Exists("series_fail_2.csv"), "a finished capture of the series was lost");
    Check(!Exists("series_fail_3.csv") && !Exists("series_fail_4.csv"), "a failed capture was written");
    const std::vector<std::vector<std::string>> rows = IndexRows("series_fail.csv");
    Check(rows.size() == 2 && rows[0][0] == "1" && rows[1][0] == "2" && rows[1][4] == "series_fail_2.csv",
          "the index does not list the two finished captures");
    Check(OrvSim_OpenHandleCount() == 0, "a failed series left the instrument open");
}

// A time-out in the middle of a series: once the first capture is written
// the simulated clock runs so slowly that the recording then running, or the
// next, never finishes. The series ends with exit 1 and the instrument
// stopped; every capture before that one stays and is listed.
void CheckSeriesTimeOut() {
    OrvSim_Reset();
    const int device = OrvSim_AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
    remove("series_slow.csv");
    for (int n = 1; n <= 99; ++n) remove(("series_slow_" + std::to_string(n) + ".csv").c_str());
    std::thread slower([device] {
        while (!Exists("series_slow_1.csv")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        OrvSim_SetRealtime(device, 1, 1e12);
    });
    const int exitCode = Record({"--repeat", "0", "--trigger", "0", "--level", "0", "--timeout", "2", "--out",
                                 "series_slow_{n}.csv", "--index", "series_slow.csv"});
    slower.join();
    Check(exitCode == 1, "a time-out in a series: exit status is not 1");
    size_t starts = 0, lastStart = 0, lastStop = 0;
    SimLogEntry entry;
    for (size_t i = 0; OrvSim_LogEntry(i, &entry) == 0; ++i) {
        if (entry.call != SIM_FT_WRITE || entry.dataLength == 0) continue;
        if (entry.data[0] == 0x22 && entry.dataLength == 30) ++starts, lastStart = i;  // a triggered start
        if (entry.data[0] == 0x20 && entry.dataLength == 5) lastStop = i;
    }
    Check(lastStop > lastStart, "a time-out in a series: no stop frame after the last start");
    const std::vector<std::vector<std::string>> rows = IndexRows("series_slow.csv");
    Check(!rows.empty() && rows.size() + 1 == starts,
          "a time-out in a series: the index does not list every finished capture");
    for (size_t n = 1; n <= rows.size(); ++n)
        Check(Exists("series_slow_" + std::to_string(n) + ".csv"),
              "a time-out in a series: a finished capture was lost");
    Check(!Exists("series_slow_" + std::to_string(starts) + ".csv"),
          "a time-out in a series: the stalled capture was written");
    Check(OrvSim_OpenHandleCount() == 0, "a time-out in a series: left open");
}

// Two instruments at once: each is driven by one thread of its own (the
// library's handles belong to the thread that opened them), neither by the
// caller's; every capture is written and listed.
void CheckTwoInstruments() {
    OrvSim_Reset();
    OrvSim_AttachInstrument("2001", 0, -10.0, 0, 10.0, 65535);
    OrvSim_AttachInstrument("2002", 0, -10.0, 0, 10.0, 65535);
    Check(Record({"--serial", "2001", "--serial", "2002", "--repeat", "3", "--count", "3000", "--out",
                  "series_two_{serial}_{n}.csv", "--index", "series_two.csv"}) == 0,
          "two instruments: record failed");
    std::map<uint32_t, std::set<uint64_t>> threadsOfHandle;
    SimLogEntry entry;
    for (size_t i = 0; OrvSim_LogEntry(i, &entry) == 0; ++i)
        if (entry.handle != 0) threadsOfHandle[entry.handle].insert(OrvSim_LogEntryThread(i));
    Check(threadsOfHandle.size() == 2, "two instruments: not two handles");
    std::set<uint64_t> threads;
    for (const auto &handle : threadsOfHandle) {
        Check(handle.second.size() == 1, "an instrument was driven from more than one thread");
        threads.insert(handle.second.begin(), handle.second.end());
    }
    Check(threads.size() == 2, "the two instruments share a thread");
    Check(threads.count(OrvSim_ThreadTag()) == 0, "an instrument was driven from the caller's thread");
    std::map<std::string, std::vector<std::string>> sequencesOfSerial;
    for (const std::vector<std::string> &row : IndexRows("series_two.csv")) {
        sequencesOfSerial[row[1]].push_back(row[0]);
        Check(ReadCsv(row[4]).rows.size() == 3000, "two instruments: " + row[4] + " is not a whole capture");
        Check(ReadCsv(row[4]).header["serial"] == row[1], "two instruments: " + row[4] + " names another serial");
    }
    const std::vector<std::string> oneToThree = {"1", "2", "3"};
    Check(sequencesOfSerial["2001"] == oneToThree && sequencesOfSerial["2002"] == oneToThree,
          "two instruments: the index does not list captures 1 to 3 of each");
    Check(OrvSim_OpenHandleCount() == 0, "two instruments: left open");
}

}  // namespace

int main() {
    OrvSim_Reset();
    int device = OrvSim_AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
    // Noise over nearly the whole range: every value a different code.
    SimSignal signal = {};
    signal.kind = SIM_SIGNAL_NOISE;
    signal.amplitude = 9.9;
    signal.seed = 7;
    OrvSim_SetSignal(device, &signal);
    CheckCapture("free", {"--count", "5000", "--clock", "1"}, false, 0.0);
    CheckCapture("triggered", {"--trigger", "0", "--level", "2.5", "--count", "3000", "--sample-period", "1e-6"}, true,
                 1e-6);
    CheckCapture("period", {"--count", "100", "--sample-period", "0.1"}, false, 0.1);
    CheckConvert();
    CheckCompletion(device);
    CheckSeriesFailure();
    CheckSeriesTimeOut();
    CheckTwoInstruments();
    if (failures == 0)
        printf("PASS: captures read back bit for bit, complete whatever the status bits, converted unchanged\n");
    return failures == 0 ? 0 : 1;
}
