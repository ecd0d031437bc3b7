// `orv31t record --out FILE` in-process against the simulator: the file reads
// back to exactly the doubles that ORV31T_ReadMemory gives (bit for bit), the
// header names the recording, and the from_trigger and time columns follow
// the index; `orv31t convert` writes it again unchanged, without the driver.
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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
    if (failures == 0)
        printf("PASS: captures read back bit for bit, complete whatever the status bits, converted unchanged\n");
    return failures == 0 ? 0 : 1;
}
