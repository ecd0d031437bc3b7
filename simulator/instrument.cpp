// The instrument model: cuts the written byte stream into frames, keeps the
// settings they carry, runs the recording engine into the sample memory and
// forms the register and readout replies. The register values are built so
// that the host library's decoding (write count, trigger index, where a
// wrapped recording begins) lands on the samples actually recorded.
#include "instrument.h"

#include <string.h>

#include <algorithm>

namespace orvsim {

namespace {

// Each frame is five bytes: the command, a 24-bit parameter sent low byte first, and a check byte
// that must equal the command XOR 0xFF.
constexpr size_t kFrameSize = 5;
// Addresses and counts are held to 21 bits. In the write-pointer and trigger-address registers,
// bits 21 to 23 above this field carry flags.
constexpr uint32_t kAddressBits21 = 0x1FFFFF;
// A register read makes at most this many ring lengths of progress, so that a
// trigger that never fires cannot hold a read up for ever.
constexpr uint64_t kMaxTurnsPerRead = 4;
// Longest period kept as a table of codes.
constexpr uint32_t kMaxPeriodTable = 1u << 22;

// The low nibble of the mode word minus 8 gives the kind. For example, 0x0A selects KIND_ABOVE,
// and the selectors 14 and 15 give 6 and 7, which match no kind.
enum TriggerKind : uint32_t {
    KIND_RISING = 0,
    KIND_FALLING = 1,
    KIND_ABOVE = 2,
    KIND_BELOW = 3,
    KIND_IMMEDIATE = 4,
    KIND_EXTERNAL = 5,
};

// Bit 3 of the mode word selects triggered recording. TriggerKindOf is only meaningful when this
// bit is set, because a clear bit makes its subtraction wrap.
bool TriggeredMode(const Instrument &in) { return (in.modeWord & 0x08) != 0; }
uint32_t TriggerKindOf(const Instrument &in) { return (in.modeWord & 0x0F) - 8; }
uint32_t TriggerSetting(const Instrument &in) { return in.settingParameter + 1; }
// A parameter of p means p + 1 samples: a count parameter of 999 asks for 1000. The result is
// capped at the ring size M.
uint32_t RequestedCount(const Instrument &in) { return std::min(in.countParameter + 1, in.ringSize); }
uint32_t Interval(const Instrument &in) { return in.intervalParameter + 1; }

// The oldest part of the ring was overwritten: more than M samples written.
bool Wrapped(const Instrument &in) { return in.written > in.ringSize; }
// Reported as status bit 0x80: a triggered recording is running and its trigger has not fired yet.
bool Waiting(const Instrument &in) { return in.running && TriggeredMode(in) && !in.fired; }

// The ring of M zero codes is allocated on first use. It is never cleared afterwards, so a new
// recording leaves older samples outside the region it writes.
void EnsureMemory(Instrument &in) {
    if (in.memory.empty()) in.memory.assign(in.ringSize, 0);
}

// Whether sample i (code `code`) is the trigger sample.
bool TriggerFires(const Instrument &in, uint64_t i, uint16_t code) {
    // With settingParameter 9 the setting is 10: KIND_EXTERNAL fires at sample 10, and the level
    // kinds are armed from sample 9. KIND_IMMEDIATE fires at sample 0.
    uint32_t kind = TriggerKindOf(in);
    uint32_t setting = TriggerSetting(in);
    uint32_t level = in.levelCode;
    switch (kind) {
        case KIND_IMMEDIATE: return true;
        case KIND_EXTERNAL: return i >= setting;
        case KIND_RISING:
        case KIND_FALLING:
        case KIND_ABOVE:
        case KIND_BELOW: break;
        default: return false;  // selectors 14 and 15 never fire
    }
    // Hold-off: the condition is armed from sample setting - 1 on.
    if (i + 1 < setting) return false;
    switch (kind) {
        // The i > 0 test keeps the first sample from counting as a crossing, since previousCode
        // starts at 0. Rising fires on the sample that reaches the level; falling fires when the
        // previous code was above the level and the current one is at or below it.
        case KIND_RISING: return i > 0 && in.previousCode < level && level <= code;
        case KIND_FALLING: return i > 0 && in.previousCode > level && level >= code;
        case KIND_ABOVE: return code > level;
        default: return code < level;
    }
}

// One period of codes, or null when the signal does not repeat in a whole
// number of samples (or repeats too slowly to be worth a table).
const uint16_t *PeriodTable(Instrument &in, uint32_t *period) {
    // The cached table is checked only by its length, so SetSignal empties it for a new signal
    // that happens to share the period.
    uint32_t whole = WholePeriod(in.signal);
    if (whole == 0 || whole > kMaxPeriodTable) return nullptr;
    if (in.periodCodes.size() != whole) {
        in.periodCodes.resize(whole);
        for (uint32_t k = 0; k < whole; ++k) in.periodCodes[k] = SignalCode(in.signal, in.calibration, k);
    }
    *period = whole;
    return in.periodCodes.data();
}

// Only the engine state is reset. The settings and the memory contents stay as they were.
void StartRecording(Instrument &in) {
    in.running = true;
    in.fired = false;
    in.done = false;
    in.fullTurn = false;
    in.writePointer = 0;
    in.triggerAddress = 0;
    in.written = 0;
    in.recorded = 0;
    in.previousCode = 0;
    in.startTime = std::chrono::steady_clock::now();
}

// Progress due at a register read.
void ProgressForRead(Instrument &in) {
    // The cap is four ring lengths plus the setting; for M = 0x80000 and setting 1 that is 2097153
    // samples, and samplesPerRead 0 uses the full cap. In realtime, at 10 ns per tick and interval
    // 10 a sample takes 100 ns, so 1 ms elapsed makes 10000 samples due; with 4000 already
    // written, 6000 are made. A non-positive time per sample makes the full cap due. Very large
    // due counts are clamped before the integer conversion.
    if (!in.running) return;
    uint64_t limit = kMaxTurnsPerRead * in.ringSize + TriggerSetting(in);
    uint64_t samples = in.samplesPerRead == 0 ? limit : in.samplesPerRead;
    if (in.realtime) {
        double elapsed = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - in.startTime)
                .count());
        double perSample = in.nanosecondsPerTick * Interval(in);
        double due =
            perSample > 0.0 ? elapsed / perSample : static_cast<double>(limit) + static_cast<double>(in.written);
        uint64_t target = due >= 1e18 ? UINT64_MAX : static_cast<uint64_t>(due);
        samples = target > in.written ? target - in.written : 0;
    }
    AdvanceRecording(in, std::min(samples, limit));
}

// The register value goes out as three bytes, low byte first; bits above 23 are dropped.
void AppendRegister(std::vector<uint8_t> &reply, uint32_t value) {
    uint8_t bytes[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16)};
    reply.insert(reply.end(), bytes, bytes + 3);
}

// Each code is sent as two bytes, low byte first. The memcpy path gives the same bytes on
// little-endian hosts.
void AppendCodes(std::vector<uint8_t> &reply, const uint16_t *codes, size_t count) {
    size_t at = reply.size();
    reply.resize(at + count * 2);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(reply.data() + at, codes, count * 2);
#else
    for (size_t i = 0; i < count; ++i) {
        reply[at + 2 * i] = static_cast<uint8_t>(codes[i]);
        reply[at + 2 * i + 1] = static_cast<uint8_t>(codes[i] >> 8);
    }
#endif
}

// Queues count samples from the readout address, wrapping with the ring.
void QueueReadout(Instrument &in, std::vector<uint8_t> &reply) {
    // With M = 0x80000, address 0x7FFFE and count parameter 4, five codes go out: two from
    // 0x7FFFE, then three from address 0. The address is masked to the ring, and a count larger
    // than M goes round the ring again.
    EnsureMemory(in);
    uint32_t mask = in.ringSize - 1;
    uint32_t address = in.readoutAddress & mask;
    uint32_t remaining = (in.readoutCountParameter & kAddressBits21) + 1;
    reply.reserve(reply.size() + static_cast<size_t>(remaining) * 2);
    while (remaining > 0) {
        uint32_t run = std::min(remaining, in.ringSize - address);
        AppendCodes(reply, in.memory.data() + address, run);
        remaining -= run;
        address = (address + run) & mask;
    }
}

// Executes one frame with a correct check byte; false for a command or
// control code the instrument does not know.
bool Execute(Instrument &in, uint8_t command, uint32_t parameter, std::vector<uint8_t> &reply) {
    // Every setting frame is stored raw, except that the trigger level keeps 16 bits and the
    // readout fields keep 21 bits. Register reads run progress before the value is chosen, so
    // forcing a register replaces only the reply and the recording still advances.
    switch (command) {
        case CMD_MODE: in.modeWord = parameter; return true;
        case CMD_COUNT: in.countParameter = parameter; return true;
        case CMD_INTERVAL: in.intervalParameter = parameter; return true;
        case CMD_TRIGGER_LEVEL: in.levelCode = parameter & 0xFFFF; return true;
        case CMD_TRIGGER_SETTING: in.settingParameter = parameter; return true;
        case CMD_READOUT_ADDRESS: in.readoutAddress = parameter & kAddressBits21; return true;
        case CMD_READOUT_COUNT: in.readoutCountParameter = parameter & kAddressBits21; return true;
        case CMD_CONTROL:
            // Control parameters must match exactly: a combined value such as 3 is rejected and
            // counted as a protocol error.
            if (parameter == CONTROL_STOP) {
                in.running = false;
            } else if (parameter == CONTROL_START) {
                StartRecording(in);
            } else if (parameter == CONTROL_READOUT) {
                QueueReadout(in, reply);
            } else {
                return false;
            }
            return true;
        default: break;
    }
    // A command that is neither a setting nor a register read returns false and appends nothing to
    // the reply.
    int index = RegisterIndex(command);
    if (index < 0) return false;
    ProgressForRead(in);
    AppendRegister(reply, in.forced[index] ? in.forcedValue[index] : RegisterValue(in, command));
    return true;
}

}  // namespace

// The slot order here indexes forced and forcedValue and must stay within kRegisterCount.
int RegisterIndex(uint8_t command) {
    switch (command) {
        case CMD_GET_STATUS: return 0;
        case CMD_GET_MODE: return 1;
        case CMD_GET_COUNT: return 2;
        case CMD_GET_WRITE_POINTER: return 3;
        case CMD_GET_TRIGGER_ADDRESS: return 4;
        default: return -1;
    }
}

// A type byte of 1 gives the smaller ring, and any other value gives 0x200000.
// Value-initialisation zeroes every setting, so a fresh instrument is untriggered and asks for one
// sample.
Instrument NewInstrument(const uint8_t *userArea) {
    Instrument in{};
    in.ringSize = userArea[0] == 1 ? kRingSizeType1 : kRingSizeType0;
    in.signal = DefaultSignal();
    in.calibration = CalibrationFromUserArea(userArea);
    in.samplesPerRead = kDefaultSamplesPerRead;
    in.nanosecondsPerTick = kDefaultNanosecondsPerTick;
    in.startTime = std::chrono::steady_clock::now();
    return in;
}

void SetSignal(Instrument &in, const SimSignal &signal) {
    in.signal = signal;
    in.periodCodes.clear();
}

// Frames run in order, and their replies are appended in the same order. A frame with a bad check
// byte is skipped without being executed or counted in framesReceived, and later frames still run.
// Trailing bytes that do not make a whole frame add one error: twelve bytes give two frames and
// one error.
int InstrumentReceive(Instrument &in, const uint8_t *bytes, size_t length, std::vector<uint8_t> &reply) {
    int errors = 0;
    size_t at = 0;
    for (; at + kFrameSize <= length; at += kFrameSize) {
        const uint8_t *frame = bytes + at;
        if (frame[4] != static_cast<uint8_t>(frame[0] ^ 0xFF)) {
            ++errors;
            continue;
        }
        ++in.framesReceived;
        // This assembles the 24-bit parameter from bytes 1 to 3, low byte first.
        uint32_t parameter = frame[1] | frame[2] << 8 | static_cast<uint32_t>(frame[3]) << 16;
        if (!Execute(in, frame[0], parameter, reply)) ++errors;
    }
    if (at != length) ++errors;
    return errors;
}

// In triggered mode, samples before the trigger go into the ring but do not count towards the
// target, while the trigger sample itself does. For example, untriggered with count parameter 99,
// the 100th sample stops the run, sets done and leaves writePointer at 100.
void AdvanceRecording(Instrument &in, uint64_t samples) {
    if (!in.running || samples == 0) return;
    EnsureMemory(in);
    const uint32_t mask = in.ringSize - 1;
    const uint32_t target = RequestedCount(in);
    const bool triggered = TriggeredMode(in);
    uint16_t *memory = in.memory.data();
    uint32_t period = 0;
    const uint16_t *table = PeriodTable(in, &period);
    // Resuming the table at written % period continues the signal exactly where the previous call
    // stopped.
    uint32_t phase = table ? static_cast<uint32_t>(in.written % period) : 0;
    for (uint64_t n = 0; n < samples; ++n) {
        uint64_t i = in.written;
        uint16_t code;
        if (table) {
            code = table[phase];
            if (++phase == period) phase = 0;
        } else {
            code = SignalCode(in.signal, in.calibration, i);
        }
        // The trigger is tested before the store, so triggerAddress is the slot that the trigger
        // sample occupies.
        if (triggered && !in.fired && TriggerFires(in, i, code)) {
            in.fired = true;
            in.triggerAddress = in.writePointer;
        }
        memory[in.writePointer] = code;
        in.writePointer = (in.writePointer + 1) & mask;
        // fullTurn is set when exactly M samples have been written. Wrapped needs more than M, so
        // at written = M the pointer is 0, fullTurn is true and Wrapped is false.
        if (in.writePointer == 0) in.fullTurn = true;
        in.written = i + 1;
        in.previousCode = code;
        if (!triggered || in.fired) {
            if (++in.recorded >= target) {
                in.running = false;
                in.done = true;
                return;
            }
        }
    }
}

// Status packs running (0x01), fullTurn (0x02), fired (0x08), Wrapped (0x10), done (0x40) and
// Waiting (0x80). The trigger address reads 0 until the trigger fires; after that, bit 22 is
// always set.
uint32_t RegisterValue(const Instrument &in, uint8_t command) {
    switch (command) {
        case CMD_GET_STATUS:
            return (in.running ? 0x01u : 0) | (in.fullTurn ? 0x02u : 0) | (in.fired ? 0x08u : 0) |
                   (Wrapped(in) ? 0x10u : 0) | (in.done ? 0x40u : 0) | (Waiting(in) ? 0x80u : 0);
        case CMD_GET_MODE: return in.modeWord & 0xFFFFFF;
        case CMD_GET_COUNT: return in.countParameter & kAddressBits21;
        case CMD_GET_WRITE_POINTER:
            return (in.writePointer & kAddressBits21) | (in.fullTurn ? 1u << 21 : 0) | (in.fired ? 1u << 22 : 0) |
                   (in.fired && Wrapped(in) ? 1u << 23 : 0);
        case CMD_GET_TRIGGER_ADDRESS:
            if (!in.fired) return 0;
            return (in.triggerAddress & kAddressBits21) | 1u << 22 | (Wrapped(in) ? 1u << 23 : 0);
        default: return 0;
    }
}

// Addresses are masked to the ring, so a run past the end continues at address 0.
void WriteMemory(Instrument &in, uint32_t address, const uint16_t *codes, uint32_t count) {
    EnsureMemory(in);
    uint32_t mask = in.ringSize - 1;
    for (uint32_t i = 0; i < count; ++i) in.memory[(address + i) & mask] = codes[i];
}

void ReadMemory(Instrument &in, uint32_t address, uint16_t *codes, uint32_t count) {
    EnsureMemory(in);
    uint32_t mask = in.ringSize - 1;
    for (uint32_t i = 0; i < count; ++i) codes[i] = in.memory[(address + i) & mask];
}

}  // namespace orvsim
