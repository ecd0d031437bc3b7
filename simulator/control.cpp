// The OrvSim_ control interface: what a test uses to set up devices, inject
// faults and look at what the host library did. Each function takes the
// model lock, so control calls and D2XX calls never see half an update.
#include <string.h>

#include <atomic>

#include "model.h"

using namespace orvsim;

namespace {

using Guard = std::lock_guard<std::mutex>;

// Null for an unknown device id; the callers below turn that into -1, 0 or no action.
Instrument *FindInstrument(Model &model, int device) {
    Device *found = FindDevice(model, device);
    return found ? &found->instrument : nullptr;
}

}  // namespace

extern "C" {

void OrvSim_Reset(void) {
    Guard lock(ModelLock());
    ResetModel(TheModel());
}

int OrvSim_Attach(const char *description, const char *serial, const uint8_t *userArea) {
    Guard lock(ModelLock());
    return AttachDevice(TheModel(), description, serial, userArea);
}

// The user area is built in a local buffer before the lock is taken, so the lock covers only the
// attach.
int OrvSim_AttachInstrument(const char *serial, uint8_t deviceType, double point1Value, uint16_t point1Code,
                            double point2Value, uint16_t point2Code) {
    uint8_t userArea[SIM_USER_AREA_SIZE];
    BuildUserArea(userArea, deviceType, point1Value, point1Code, point2Value, point2Code);
    Guard lock(ModelLock());
    return AttachDevice(TheModel(), "ORV-31T", serial, userArea);
}

// An unknown id does nothing. Handles opened on a removed device stay in the handle table; D2XX
// calls on them find no device through HandleDevice and answer FT_IO_ERROR.
void OrvSim_Detach(int device) {
    Guard lock(ModelLock());
    Model &model = TheModel();
    for (size_t i = 0; i < model.devices.size(); ++i) {
        if (model.devices[i]->id == device) {
            model.devices.erase(model.devices.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Passes on LoadConfigFile's result: -1 when the file cannot be opened, 0 when clean, or else the
// first bad line.
int OrvSim_LoadConfig(const char *path) {
    Guard lock(ModelLock());
    return LoadConfigFile(TheModel(), path);
}

int OrvSim_DeviceCount(void) {
    Guard lock(ModelLock());
    return static_cast<int>(TheModel().devices.size());
}

// Equivalent to a fault with no calls skipped.
void OrvSim_FailCall(SimCall call, uint32_t status, int times) { OrvSim_FailCallAfter(call, status, 0, times); }

// The bounds check runs before the lock, since it reads only the argument. A negative skip becomes
// 0. A negative times becomes -1, which TakeFault never counts down, so the fault then repeats.
// With skip 2 and times 1, the third call fails and later ones succeed.
void OrvSim_FailCallAfter(SimCall call, uint32_t status, int skip, int times) {
    if (call < 0 || call >= SIM_CALL_COUNT) return;
    Guard lock(ModelLock());
    // Status 0 is no fault: it would report success for work not done.
    if (status == 0) times = 0;
    TheModel().faults[call] = Fault{status, skip > 0 ? skip : 0, times < 0 ? -1 : times};
}

// One-shot: FT_Write takes the limit and puts back kNoLimit, failing calls included.
void OrvSim_LimitNextWrite(uint32_t bytes) {
    Guard lock(ModelLock());
    TheModel().writeLimit = bytes;
}

void OrvSim_LimitNextRead(uint32_t bytes) { OrvSim_LimitReadAfter(0, bytes); }

// The next skip reads run unlimited and the one after is cut to bytes. FT_Read counts these down
// even on calls that then fail.
void OrvSim_LimitReadAfter(int skip, uint32_t bytes) {
    Guard lock(ModelLock());
    TheModel().readLimit = bytes;
    TheModel().readLimitSkip = skip > 0 ? skip : 0;
}

// One-shot, like the write limit; consumed by the next FT_EE_UARead.
void OrvSim_LimitNextUserAreaRead(uint32_t bytes) {
    Guard lock(ModelLock());
    TheModel().userAreaLimit = bytes;
}

// The next times opens that match a device return FT_OK with a null handle; no handle is recorded.
void OrvSim_OpenNullHandle(int times) {
    Guard lock(ModelLock());
    TheModel().nullHandleOpens = times > 0 ? times : 0;
}

size_t OrvSim_LogSize(void) {
    Guard lock(ModelLock());
    return TheModel().log.size();
}

// Copies the entry. Its data pointer refers into the log store, which OrvSim_ClearLog leaves in
// place.
int OrvSim_LogEntry(size_t index, SimLogEntry *entry) {
    Guard lock(ModelLock());
    Model &model = TheModel();
    if (entry == nullptr || index >= model.log.size()) return -1;
    *entry = model.log[index];
    return 0;
}

uint64_t OrvSim_LogEntryThread(size_t index) {
    Guard lock(ModelLock());
    const Model &model = TheModel();
    // 0 for an index out of range; OrvSim_ThreadTag never returns 0, so this cannot be confused
    // with a real tag.
    return index < model.logThreads.size() ? model.logThreads[index] : 0;
}

uint64_t OrvSim_ThreadTag(void) {
    // A number of this thread's own, from a counter: the same on every
    // system, never 0, never shared by two live threads.
    static std::atomic<uint64_t> next{1};
    // Assigned on this thread's first call only; later calls return the same value.
    thread_local const uint64_t tag = next++;
    return tag;
}

void OrvSim_ClearLog(void) {
    // The logged bytes stay stored until a reset, as promised to readers of
    // entries taken before.
    Guard lock(ModelLock());
    // Both vectors are cleared together so that log[i] and logThreads[i] keep describing the same
    // call.
    TheModel().log.clear();
    TheModel().logThreads.clear();
}

void OrvSim_SetLogging(int enabled) {
    Guard lock(ModelLock());
    TheModel().logging = enabled != 0;
}

int OrvSim_OpenHandleCount(void) {
    Guard lock(ModelLock());
    return static_cast<int>(TheModel().handles.size());
}

int OrvSim_StaleHandleUses(void) {
    Guard lock(ModelLock());
    return TheModel().staleHandleUses;
}

int OrvSim_ProtocolErrors(void) {
    Guard lock(ModelLock());
    return TheModel().protocolErrors;
}

int OrvSim_GetState(int device, SimInstrumentState *state) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    if (in == nullptr || state == nullptr) return -1;
    state->modeWord = in->modeWord;
    // The instrument keeps these parameters one below their value, so one is added back here. For
    // example, a stored count of 0 is reported as 1.
    state->interval = in->intervalParameter + 1;
    state->count = in->countParameter + 1;
    state->levelCode = in->levelCode;
    state->triggerSetting = in->settingParameter + 1;
    state->readoutAddress = in->readoutAddress;
    state->readoutCount = in->readoutCountParameter + 1;
    state->recording = in->running ? 1 : 0;
    state->triggered = in->fired ? 1 : 0;
    state->writePointer = in->writePointer;
    state->triggerAddress = in->triggerAddress;
    // Clamped to UINT32_MAX so that a 64-bit total cannot wrap in the 32-bit field.
    state->written = in->written > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(in->written);
    state->framesReceived = in->framesReceived;
    return 0;
}

int OrvSim_SetSignal(int device, const SimSignal *signal) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    if (in == nullptr || signal == nullptr) return -1;
    SetSignal(*in, *signal);
    return 0;
}

uint16_t OrvSim_SignalCode(int device, uint32_t sampleIndex) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    // Returns 0 for an unknown device; that is also a possible real code.
    return in ? SignalCode(in->signal, in->calibration, sampleIndex) : 0;
}

void OrvSim_SetSamplesPerRead(int device, uint32_t samples) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    if (in) in->samplesPerRead = samples;
}

void OrvSim_SetRealtime(int device, int on, double nanosecondsPerTick) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    if (in == nullptr) return;
    in->realtime = on != 0;
    // A non-positive tick still switches realtime on or off but keeps the current tick.
    if (nanosecondsPerTick > 0.0) in->nanosecondsPerTick = nanosecondsPerTick;
}

void OrvSim_ForceRegister(int device, uint8_t command, uint32_t value) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    // An unknown command gives a negative index and the call does nothing.
    int index = RegisterIndex(command);
    if (in == nullptr || index < 0) return;
    in->forced[index] = true;
    // Only 24 bits are kept; the rest of value is dropped.
    in->forcedValue[index] = value & 0xFFFFFF;
}

void OrvSim_ReleaseRegister(int device, uint8_t command) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    int index = RegisterIndex(command);
    if (in == nullptr || index < 0) return;
    in->forced[index] = false;
}

int OrvSim_WriteMemory(int device, uint32_t address, const uint16_t *codes, uint32_t count) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    // A null buffer is allowed only with a count of 0.
    if (in == nullptr || (codes == nullptr && count > 0)) return -1;
    WriteMemory(*in, address, codes, count);
    return 0;
}

int OrvSim_ReadMemoryCodes(int device, uint32_t address, uint16_t *codes, uint32_t count) {
    Guard lock(ModelLock());
    Instrument *in = FindInstrument(TheModel(), device);
    // Same rule as OrvSim_WriteMemory: a null buffer only with count 0.
    if (in == nullptr || (codes == nullptr && count > 0)) return -1;
    ReadMemory(*in, address, codes, count);
    return 0;
}

}  // extern "C"
