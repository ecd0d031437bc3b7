// The signal an instrument samples and its conversion to codes. Separate from
// the recording engine so that a test can ask for the code of any sample
// (OrvSim_SignalCode) and get exactly what the engine writes to memory.
#include <math.h>
#include <string.h>

#include "instrument.h"

namespace orvsim {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kCalibrationScale = 10000.0;

// Position within the period, 0 <= result < 1; false for a period that does
// not make a periodic signal.
// A whole-number period repeats exactly: the sample number is reduced to one
// period first, so that a table of one period gives the very same codes.
bool PeriodFraction(const SimSignal &signal, uint64_t sampleIndex, double *fraction) {
    if (!(signal.period > 0.0) || !isfinite(signal.period)) return false;
    uint32_t whole = WholePeriod(signal);
    if (whole != 0) sampleIndex %= whole;
    double turns = (static_cast<double>(sampleIndex) + signal.phase) / signal.period;
    if (!isfinite(turns)) return false;
    double result = turns - floor(turns);
    *fraction = result >= 1.0 ? 0.0 : result;
    return true;
}

// Uniform in [-1, 1) from the seed and the sample number alone, so that any
// sample can be recomputed without replaying the ones before it.
double NoiseAt(uint32_t seed, uint64_t sampleIndex) {
    uint64_t x = (static_cast<uint64_t>(seed) << 32 | 0x5A5Au) ^ (sampleIndex * 0x9E3779B97F4A7C15ull);
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    double unit = static_cast<double>(x >> 11) * (1.0 / 9007199254740992.0);
    return unit * 2.0 - 1.0;
}

uint16_t ReadU16(const uint8_t *bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

double ReadDouble(const uint8_t *bytes) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

uint32_t WholePeriod(const SimSignal &signal) {
    if (signal.kind == SIM_SIGNAL_CONSTANT || signal.kind == SIM_SIGNAL_NOISE) return 0;
    if (!(signal.period >= 1.0 && signal.period <= 4294967295.0)) return 0;
    uint32_t whole = static_cast<uint32_t>(signal.period);
    return static_cast<double>(whole) == signal.period ? whole : 0;
}

Calibration CalibrationFromUserArea(const uint8_t *userArea) {
    double point1Value = ReadDouble(userArea + 2);
    double point2Value = ReadDouble(userArea + 10);
    uint16_t point1Code = ReadU16(userArea + 18);
    uint16_t point2Code = ReadU16(userArea + 20);
    double codeSpan = static_cast<double>(static_cast<int>(point2Code) - static_cast<int>(point1Code));
    double scaledSlope = ((point2Value - point1Value) * kCalibrationScale) / codeSpan;
    Calibration calibration;
    calibration.gain = scaledSlope / kCalibrationScale;
    calibration.offset = (point2Value * kCalibrationScale - scaledSlope * point2Code) / kCalibrationScale;
    return calibration;
}

SimSignal DefaultSignal() {
    SimSignal signal;
    signal.kind = SIM_SIGNAL_SINE;
    signal.amplitude = 5.0;
    signal.offset = 0.0;
    signal.period = 1000.0;
    signal.phase = 0.0;
    signal.seed = 1;
    return signal;
}

double SignalValue(const SimSignal &signal, uint64_t sampleIndex) {
    double fraction = 0.0;
    switch (signal.kind) {
        case SIM_SIGNAL_CONSTANT: return signal.offset;
        case SIM_SIGNAL_SINE:
            if (!PeriodFraction(signal, sampleIndex, &fraction)) return signal.offset;
            return signal.offset + signal.amplitude * sin(kTwoPi * fraction);
        case SIM_SIGNAL_SQUARE:
            if (!PeriodFraction(signal, sampleIndex, &fraction)) return signal.offset + signal.amplitude;
            return fraction < 0.5 ? signal.offset + signal.amplitude : signal.offset - signal.amplitude;
        case SIM_SIGNAL_RAMP:
            if (!PeriodFraction(signal, sampleIndex, &fraction)) return signal.offset - signal.amplitude;
            return signal.offset - signal.amplitude + 2.0 * signal.amplitude * fraction;
        case SIM_SIGNAL_NOISE: return signal.offset + signal.amplitude * NoiseAt(signal.seed, sampleIndex);
    }
    return signal.offset;
}

uint16_t SignalCode(const SimSignal &signal, const Calibration &calibration, uint64_t sampleIndex) {
    double code = (SignalValue(signal, sampleIndex) - calibration.offset) / calibration.gain;
    if (!(code > 0.0)) return 0;  // also a value that is not a number
    if (code >= 65535.0) return 65535;
    return static_cast<uint16_t>(floor(code + 0.5));
}

}  // namespace orvsim
