// One method per call on an open instrument. Arguments are checked against
// the opened instrument's limits before anything is sent, so that a refusal
// names the argument, its value and the range, as orv31t does.
using System;
using System.Globalization;

namespace Orv31t
{
    public sealed partial class Instrument
    {
        /// <summary>Device type, 0 or 1, read from the instrument at open (ORV31T_GetDeviceType).</summary>
        /// <exception cref="Orv31tException">InvalidHandle.</exception>
        public int DeviceType
        {
            get
            {
                byte owned = Owned("ORV31T_GetDeviceType");
                byte type;
                Native.ORV31T_GetDeviceType(owned, out type).ThrowOnError("ORV31T_GetDeviceType");
                return type;
            }
        }

        /// <summary>
        /// Starts a recording of <paramref name="count"/> samples without a
        /// trigger (ORV31T_Start).
        /// </summary>
        /// <param name="clockMode">0 to 2: 0 samples every <paramref name="interval"/>;
        /// 1 and 2 use the device's fastest interval and ignore
        /// <paramref name="interval"/>.</param>
        /// <param name="interval">Sampling interval for clock mode 0: device type 0
        /// 10 to 0x200000, type 1 40 to 0x200000.</param>
        /// <param name="count">1 to the memory size (0x200000 for type 0, 0x80000
        /// for type 1).</param>
        /// <exception cref="Orv31tException">InvalidHandle; InvalidParameter for
        /// an argument outside the instrument's limits, refused before the call
        /// (nothing is sent) with a message naming it, such as "interval 5 is
        /// outside 10..2097152, the range of this type-0 instrument";
        /// TransferIncomplete or another code when the driver write fails.</exception>
        public void Start(int clockMode, int interval, int count)
        {
            const string function = "ORV31T_Start";
            byte owned = Owned(function);
            CheckTiming(function, clockMode, interval, count);
            recordingStarted = false;
            recordingFinished = false;
            Native.ORV31T_Start(owned, (byte)clockMode, interval, count).ThrowOnError(function);
            Started(false, count);
        }

        /// <summary>
        /// Starts a recording armed with a trigger condition
        /// (ORV31T_TriggerStart): <paramref name="count"/> samples are recorded
        /// from the trigger sample on.
        /// </summary>
        /// <param name="clockMode">As for <see cref="Start"/>.</param>
        /// <param name="interval">As for <see cref="Start"/>.</param>
        /// <param name="count">As for <see cref="Start"/>.</param>
        /// <param name="triggerKind">0 to 5, passed to the instrument; kinds 0 to 3
        /// are compared with <paramref name="triggerLevel"/>, 4 and 5 do not use
        /// it.</param>
        /// <param name="triggerLevel">In calibrated units, as <see cref="Read(int, int)"/>
        /// returns them; a finite number (NaN and the infinities are refused).
        /// The library turns it into a 16-bit sample code with the instrument's
        /// calibration, so a level outside the instrument's range wraps round
        /// the code range and stands for a level inside it: "--trigger 0
        /// --level 18 on a ±10 V instrument fired at -2.0 V". Keep the level
        /// within the instrument's range.</param>
        /// <param name="triggerSetting">1 to 65536, passed to the instrument.</param>
        /// <exception cref="Orv31tException">As for <see cref="Start"/>; also
        /// InvalidParameter, refused before the call, for a trigger kind or
        /// setting out of range or a level that is not a finite number.</exception>
        public void TriggerStart(int clockMode, int interval, int count, int triggerKind, double triggerLevel,
                                 int triggerSetting)
        {
            const string function = "ORV31T_TriggerStart";
            byte owned = Owned(function);
            CheckTiming(function, clockMode, interval, count);
            CheckTrigger(function, triggerKind, triggerLevel, triggerSetting);
            recordingStarted = false;
            recordingFinished = false;
            Native.ORV31T_TriggerStart(owned, (byte)clockMode, interval, count, (byte)triggerKind, triggerLevel,
                                       (uint)triggerSetting)
                .ThrowOnError(function);
            Started(true, count);
        }

        /// <summary>Stops the instrument, also when no recording runs (ORV31T_Stop).</summary>
        /// <exception cref="Orv31tException">InvalidHandle, TransferIncomplete or
        /// another code when the driver write fails.</exception>
        public void Stop()
        {
            const string function = "ORV31T_Stop";
            byte owned = Owned(function);
            recordingStarted = false;
            recordingFinished = false;
            Native.ORV31T_Stop(owned).ThrowOnError(function);
        }

        /// <summary>The four status flags (ORV31T_GetStatus).</summary>
        /// <exception cref="Orv31tException">InvalidHandle, TransferIncomplete or
        /// another code for a driver failure.</exception>
        public InstrumentStatus Status()
        {
            const string function = "ORV31T_GetStatus";
            byte owned = Owned(function);
            byte bit0, triggerValid, bit6, bit7;
            Native.ORV31T_GetStatus(owned, out bit0, out triggerValid, out bit6, out bit7).ThrowOnError(function);
            return new InstrumentStatus(bit0 != 0, triggerValid != 0, bit6 != 0, bit7 != 0);
        }

        /// <summary>
        /// Samples of the current recording written so far
        /// (ORV31T_GetMemoryWriteCount). For a triggered recording: 0 until
        /// the trigger, then the trigger's index plus the samples written since.
        /// </summary>
        /// <exception cref="Orv31tException">InvalidHandle, TransferIncomplete or another code.</exception>
        public int WriteCount()
        {
            const string function = "ORV31T_GetMemoryWriteCount";
            byte owned = Owned(function);
            uint writeCount;
            Native.ORV31T_GetMemoryWriteCount(owned, out writeCount).ThrowOnError(function);
            return checked((int)writeCount);
        }

        /// <summary>
        /// Recording index of the trigger sample, 0 while not triggered
        /// (ORV31T_GetTriggerAddr).
        /// </summary>
        /// <exception cref="Orv31tException">InvalidHandle, TransferIncomplete or another code.</exception>
        public int TriggerIndex()
        {
            const string function = "ORV31T_GetTriggerAddr";
            byte owned = Owned(function);
            uint triggerAddr;
            Native.ORV31T_GetTriggerAddr(owned, out triggerAddr).ThrowOnError(function);
            return checked((int)triggerAddr);
        }

        /// <summary>
        /// <paramref name="count"/> calibrated samples of the recording from
        /// index <paramref name="start"/> (ORV31T_ReadMemory). A run past the end
        /// of the recording continues round the sample memory.
        /// </summary>
        /// <param name="start">0 to memory size - 1.</param>
        /// <param name="count">1 to memory size.</param>
        /// <exception cref="Orv31tException">InvalidHandle; InvalidParameter for an
        /// argument out of range, refused before the call; NoMemory;
        /// TransferIncomplete or another code for a driver failure.</exception>
        public double[] Read(int start, int count)
        {
            const string function = "ORV31T_ReadMemory";
            byte owned = Owned(function);
            CheckRead(function, start, count);
            var values = new double[count];
            Native.ORV31T_ReadMemory(owned, values, start, count).ThrowOnError(function);
            return values;
        }

        /// <summary>
        /// Like <see cref="Read(int, int)"/>, into the first
        /// <paramref name="count"/> elements of the caller's array: the library
        /// writes into it directly. On failure the array is left untouched.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="values"/> is null.</exception>
        /// <exception cref="ArgumentException"><paramref name="values"/> is shorter than
        /// <paramref name="count"/> (nothing is sent).</exception>
        /// <exception cref="Orv31tException">As for <see cref="Read(int, int)"/>.</exception>
        public void Read(int start, int count, double[] values)
        {
            const string function = "ORV31T_ReadMemory";
            byte owned = Owned(function);
            if (values == null) throw new ArgumentNullException("values");
            CheckRead(function, start, count);
            if (values.Length < count)
            {
                throw new ArgumentException("values holds " + values.Length + " elements, fewer than count " + count,
                                            "values");
            }
            Native.ORV31T_ReadMemory(owned, values, start, count).ThrowOnError(function);
        }

        // Argument checks --------------------------------------------------

        private void CheckTiming(string function, int clockMode, int interval, int count)
        {
            CheckRange(function, "clockMode", clockMode, 0, Limits.ClockModeMax, false);
            if (clockMode == Limits.ClockModeInterval)
            {
                CheckRange(function, "interval", interval, Limits.MinInterval(deviceType), Limits.MaxInterval, true);
            }
            CheckRange(function, "count", count, Limits.MinCount, Limits.MemorySize(deviceType), true);
        }

        private void CheckTrigger(string function, int triggerKind, double triggerLevel, int triggerSetting)
        {
            CheckRange(function, "triggerKind", triggerKind, 0, Limits.TriggerKindMax, false);
            if (double.IsNaN(triggerLevel) || double.IsInfinity(triggerLevel))
            {
                throw Orv31tException.Refused(
                    ResultCode.InvalidParameter, function,
                    "triggerLevel " + triggerLevel.ToString(CultureInfo.InvariantCulture) + " is not a finite number");
            }
            CheckRange(function, "triggerSetting", triggerSetting, Limits.TriggerSettingMin, Limits.TriggerSettingMax,
                       false);
        }

        private void CheckRead(string function, int start, int count)
        {
            int memory = Limits.MemorySize(deviceType);
            CheckRange(function, "start", start, 0, memory - 1, true);
            CheckRange(function, "count", count, Limits.MinCount, memory, true);
        }

        // "interval 5 is outside 10..2097152, the range of this type-0 instrument"
        private void CheckRange(string function, string name, long value, long lowest, long highest, bool byType)
        {
            if (value >= lowest && value <= highest) return;
            string text = name + " " + value + " is outside " + lowest + ".." + highest;
            if (byType) text += ", the range of this type-" + deviceType + " instrument";
            throw Orv31tException.Refused(ResultCode.InvalidParameter, function, text);
        }
    }
}
