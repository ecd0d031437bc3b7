// Starting and stopping a recording: checks against the slot's limits, then
// one batch in one write. Nothing is sent when a check fails.
#include "protocol.h"

namespace {

// The selector takes the mode frame's low four bits: kinds 0 to 5 give 8 to 13, and the clock
// field sits above them.
constexpr uint32_t kTriggerSelectorBase = 8;  // selector 8 + kind arms a trigger
constexpr uint8_t kMaxTriggerKind = 5;
constexpr uint8_t kLevelFreeKindFirst = 4;  // kinds 4 and 5 ignore the level
// The setting check subtracts one in unsigned arithmetic, so 0 wraps to 0xFFFFFFFF and is refused
// with 65537, while 1 to 65536 pass.
constexpr uint32_t kMaxTriggerSettingMinusOne = 0xFFFF;
// Batch buffers hold exactly the frames appended to them; AppendFrame does no bounds check, so
// adding a frame needs a larger size here.
constexpr size_t kStartBatchSize = 4 * kFrameSize;
constexpr size_t kTriggerStartBatchSize = 6 * kFrameSize;

// Checks clock mode, interval and count; gives the clock-mode field and the
// interval to send.
bool CheckTiming(const DeviceSlot &slot, uint8_t clockMode, int32_t interval, int32_t count, uint32_t *clockField,
                 uint32_t *intervalSent) {
    // Clock modes map to fields 0, 2 and 3; field 1 is never produced. The outputs may be written
    // even when the count check then fails, and callers ignore them in that case.
    switch (clockMode) {
        case 0:
            if (interval < slot.minInterval || interval > slot.maxInterval) return false;
            *clockField = 0;
            *intervalSent = static_cast<uint32_t>(interval);
            break;
        case 1:  // external clocks: the instrument's fastest interval is sent
            *clockField = 2;
            *intervalSent = static_cast<uint32_t>(slot.minInterval);
            break;
        case 2:
            *clockField = 3;
            *intervalSent = static_cast<uint32_t>(slot.minInterval);
            break;
        default: return false;
    }
    // The count range applies to every clock mode, including those whose interval argument is
    // ignored.
    return count >= slot.minCount && count <= slot.maxCount;
}

}  // namespace

// Truncates (level - offset) / gain toward zero and keeps its low 16 bits, so a level outside the
// instrument's range wraps rather than saturating.
uint16_t TriggerLevelCode(double level, double offset, double gain) {
    FloatingPointEnvironment callerEnvironment;
    HoldDefaultFloatingPoint(&callerEnvironment);
    double q = (level - offset) / gain;
    // Only values whose truncation fits 32 bits are converted (NaN fails both
    // tests); the conversion truncates whatever the rounding mode.
    volatile int32_t truncated = 0;
    if (q > -2147483649.0 && q < 2147483648.0) truncated = static_cast<int32_t>(q);
    RestoreFloatingPoint(&callerEnvironment);
    // Example with gain 20 / 65535 and offset -10: level 0 gives q of 32767.5 and code 0x7FFF;
    // level 18 gives q of about 91749, which wraps to 26213, the code of about -2 V. An
    // out-of-range or NaN q sends code 0.
    return static_cast<uint16_t>(static_cast<uint32_t>(truncated) & 0xFFFF);
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_Start(ORV31T_HANDLE handle, uint8_t clockMode, int32_t interval,
                                                  int32_t count) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    uint32_t clockField = 0;
    uint32_t intervalSent = 0;
    // Any timing failure returns before the batch is built, so no frame reaches the instrument.
    if (!CheckTiming(slot, clockMode, interval, count, &clockField, &intervalSent)) return ORV31T_INVALID_PARAMETER;

    uint8_t batch[kStartBatchSize];
    size_t length = 0;
    // In a plain start the mode frame's trigger-selector bits stay zero.
    AppendFrame(batch, &length, CMD_MODE, clockField << 4);
    // Interval and count go out minus one: an interval of 10 is sent as 9.
    AppendFrame(batch, &length, CMD_INTERVAL, MinusOne(intervalSent));
    AppendFrame(batch, &length, CMD_COUNT, MinusOne(static_cast<uint32_t>(count)));
    AppendFrame(batch, &length, CMD_CONTROL, CONTROL_START);
    // The whole batch goes out in one write; a write that accepts fewer bytes than the batch holds
    // is reported as a short transfer.
    return MapStatus(SendFrames(slot.ftHandle, batch, static_cast<uint32_t>(length)));
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_TriggerStart(ORV31T_HANDLE handle, uint8_t clockMode, int32_t interval,
                                                         int32_t count, uint8_t triggerKind, double triggerLevel,
                                                         uint32_t triggerSetting) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    uint32_t clockField = 0;
    uint32_t intervalSent = 0;
    if (!CheckTiming(slot, clockMode, interval, count, &clockField, &intervalSent)) return ORV31T_INVALID_PARAMETER;
    // Kind and setting are checked only after the timing check, so a bad timing argument is
    // reported first.
    if (triggerKind > kMaxTriggerKind) return ORV31T_INVALID_PARAMETER;
    if (triggerSetting - 1u > kMaxTriggerSettingMinusOne) return ORV31T_INVALID_PARAMETER;
    double level = triggerKind >= kLevelFreeKindFirst ? 0.0 : triggerLevel;
    // The level code uses the calibration derived at open for this slot.
    uint16_t levelCode = TriggerLevelCode(level, slot.offset, slot.gain);

    uint8_t batch[kTriggerStartBatchSize];
    size_t length = 0;
    // Example: clock mode 2 (field 3) with kind 1 gives a mode parameter of 0x30 | 9 = 0x39.
    AppendFrame(batch, &length, CMD_MODE, clockField << 4 | (kTriggerSelectorBase + triggerKind));
    AppendFrame(batch, &length, CMD_INTERVAL, MinusOne(intervalSent));
    AppendFrame(batch, &length, CMD_COUNT, MinusOne(static_cast<uint32_t>(count)));
    AppendFrame(batch, &length, CMD_TRIGGER_LEVEL, levelCode);
    // A setting of 65536 goes out as 0xFFFF, the top of the 16-bit range.
    AppendFrame(batch, &length, CMD_TRIGGER_SETTING, MinusOne(triggerSetting));
    AppendFrame(batch, &length, CMD_CONTROL, CONTROL_START);
    return MapStatus(SendFrames(slot.ftHandle, batch, static_cast<uint32_t>(length)));
}

extern "C" ORV31T_RESULT ORV31T_CALL ORV31T_Stop(ORV31T_HANDLE handle) {
    DeviceSlot slot;
    if (!LookupDevice(handle, &slot)) return ORV31T_INVALID_HANDLE;
    // Stop is one frame, sent whatever the instrument's state.
    CommandFrame frame = EncodeFrame(CMD_CONTROL, CONTROL_STOP);
    return MapStatus(SendFrames(slot.ftHandle, frame.bytes, kFrameSize));
}
