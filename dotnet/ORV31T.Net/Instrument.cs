using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

namespace Orv31t
{
    /// <summary>
    /// One open ORV-31T instrument.
    /// </summary>
    /// <example>
    /// <code>
    /// using (var instrument = Instrument.OpenBySerialNumber(1001))
    /// {
    ///     instrument.Start(0, 100, 5000);
    ///     instrument.WaitUntilDone(TimeSpan.FromSeconds(5));
    ///     double[] samples = instrument.Read(0, 5000);
    /// }
    /// </code>
    /// </example>
    /// <remarks>
    /// <para>Threads: the library keeps the open instruments of each thread in
    /// a table of that thread's own, so a device handle means something only on
    /// the thread that opened it. An Instrument therefore works only on the
    /// thread that opened it: a call from any other thread throws
    /// <see cref="Orv31tException"/> (InvalidHandle) at once and reaches no
    /// instrument. Open one Instrument per thread instead, and do not carry an
    /// Instrument across an await that may resume on another thread.</para>
    /// <para>Dispose (or Close) closes the instrument; afterwards every call
    /// throws <see cref="Orv31tException"/> (InvalidHandle). The old handle is
    /// never passed on, since a later open on the same thread may be given the
    /// same number. There is no finalizer: it would run on another thread,
    /// where the handle cannot be closed.</para>
    /// <para>Every call that reaches the library throws
    /// <see cref="Orv31tException"/> with the library's result code and the
    /// export's name when the library returns anything but Ok.</para>
    /// </remarks>
    public sealed class Instrument : IDisposable
    {
        /// <summary>The largest sample memory of any device type, in samples.</summary>
        public const int LargestMemorySize = 0x200000;

        private static readonly TimeSpan DefaultPollInterval = TimeSpan.FromMilliseconds(10);

        private readonly int ownerThread;
        private readonly int? serialNumber;
        private byte handle;
        private bool open;

        // The recording started last through this Instrument: what
        // WaitUntilDone waits for.
        private bool recordingStarted;
        private bool recordingTriggered;
        private int recordingCount;

        private Instrument(byte handle, int? serialNumber)
        {
            this.handle = handle;
            this.serialNumber = serialNumber;
            ownerThread = Thread.CurrentThread.ManagedThreadId;
            open = true;
        }

        // Discovery --------------------------------------------------------

        /// <summary>
        /// Number of attached ORV-31T instruments (ORV31T_GetNumberOfDevices).
        /// </summary>
        /// <exception cref="Orv31tException">The USB driver cannot list devices.</exception>
        public static int Count
        {
            get
            {
                int number;
                Orv31tException.Check(Native.ORV31T_GetNumberOfDevices(out number), "ORV31T_GetNumberOfDevices");
                return number;
            }
        }

        /// <summary>
        /// Serial numbers of the attached instruments, in the driver's order.
        /// An instrument whose serial text is not a usable number is counted by
        /// <see cref="Count"/> but left out here: it cannot be opened by number.
        /// </summary>
        /// <exception cref="Orv31tException">The USB driver cannot list devices.</exception>
        public static int[] SerialNumbers()
        {
            int count = Count;
            var serials = new List<int>(count);
            for (int index = 0; index < count; ++index)
            {
                int serial;
                int result = Native.ORV31T_GetSerialNumber(index, out serial);
                if (result == (int)ResultCode.Ok)
                {
                    serials.Add(serial);
                }
                else if (result != (int)ResultCode.DeviceNotFound)
                {
                    // DeviceNotFound: unusable serial text, or the device went
                    // away since the count. Anything else is a driver failure.
                    throw new Orv31tException((ResultCode)result, "ORV31T_GetSerialNumber");
                }
            }
            return serials.ToArray();
        }

        // Opening and closing ----------------------------------------------

        /// <summary>Opens the first instrument the driver finds (ORV31T_Open).</summary>
        /// <exception cref="Orv31tException">DeviceNotFound when none is attached;
        /// DeviceNotOpened when its EEPROM cannot be read or names an unknown
        /// device type, or this thread has 128 instruments open; another code
        /// for a driver failure.</exception>
        public static Instrument Open()
        {
            byte opened;
            Orv31tException.Check(Native.ORV31T_Open(out opened), "ORV31T_Open");
            return new Instrument(opened, null);
        }

        /// <summary>Opens the instrument with this serial number (ORV31T_OpenBySerialNumber).</summary>
        /// <exception cref="Orv31tException">As for <see cref="Open"/>.</exception>
        public static Instrument OpenBySerialNumber(int serialNumber)
        {
            byte opened;
            Orv31tException.Check(Native.ORV31T_OpenBySerialNumber(serialNumber, out opened),
                                  "ORV31T_OpenBySerialNumber");
            return new Instrument(opened, serialNumber);
        }

        /// <summary>The serial number it was opened by; null after <see cref="Open"/>.</summary>
        public int? SerialNumber
        {
            get { return serialNumber; }
        }

        /// <summary>True once the Instrument has been disposed.</summary>
        public bool IsClosed
        {
            get { return !open; }
        }

        /// <summary>
        /// The library's device handle, for calls through <see cref="Native"/>
        /// on the opening thread.
        /// </summary>
        /// <exception cref="Orv31tException">InvalidHandle: closed, or another thread.</exception>
        public byte Handle
        {
            get { return Owned("ORV31T_Close"); }
        }

        /// <summary>
        /// Closes the instrument (ORV31T_Close). Disposing a closed Instrument
        /// does nothing.
        /// </summary>
        /// <exception cref="Orv31tException">InvalidHandle when called from another
        /// thread (the instrument stays open); another code when the driver fails
        /// to close it (the Instrument is closed all the same).</exception>
        public void Dispose()
        {
            if (!open) return;
            byte owned = Owned("ORV31T_Close");
            open = false;
            recordingStarted = false;
            Orv31tException.Check(Native.ORV31T_Close(owned), "ORV31T_Close");
        }

        /// <summary>The same as <see cref="Dispose"/>.</summary>
        public void Close()
        {
            Dispose();
        }

        /// <summary>"Instrument serial 1001, handle 0" or "Instrument first found, closed".</summary>
        public override string ToString()
        {
            string which = serialNumber.HasValue ? "serial " + serialNumber.Value : "first found";
            return "Instrument " + which + ", " + (open ? "handle " + handle : "closed");
        }

        private byte Owned(string function)
        {
            if (!open)
            {
                throw new Orv31tException(ResultCode.InvalidHandle, function, "the Instrument is closed");
            }
            int current = Thread.CurrentThread.ManagedThreadId;
            if (current != ownerThread)
            {
                throw new Orv31tException(
                    ResultCode.InvalidHandle, function,
                    "the Instrument was opened on thread " + ownerThread + " and is used on thread " + current +
                        "; a device handle belongs to the thread that opened it (ORV31T keeps one table of " +
                        "open instruments per thread), so open the instrument on the thread that uses it");
            }
            return handle;
        }

        // Calls ------------------------------------------------------------

        /// <summary>Device type, 0 or 1, read from the instrument at open (ORV31T_GetDeviceType).</summary>
        /// <exception cref="Orv31tException">InvalidHandle.</exception>
        public int DeviceType
        {
            get
            {
                byte owned = Owned("ORV31T_GetDeviceType");
                byte deviceType;
                Orv31tException.Check(Native.ORV31T_GetDeviceType(owned, out deviceType), "ORV31T_GetDeviceType");
                return deviceType;
            }
        }

        /// <summary>
        /// Starts a recording of <paramref name="count"/> samples without a
        /// trigger (ORV31T_Start).
        /// </summary>
        /// <param name="clockMode">0 samples every <paramref name="interval"/>;
        /// 1 and 2 use the device's fastest interval and ignore
        /// <paramref name="interval"/>.</param>
        /// <param name="interval">Sampling interval for clock mode 0: device type 0
        /// 10 to 0x200000, type 1 40 to 0x200000.</param>
        /// <param name="count">1 to the memory size (0x200000 for type 0, 0x80000
        /// for type 1).</param>
        /// <exception cref="Orv31tException">InvalidHandle; InvalidParameter for
        /// an argument out of range; TransferIncomplete or another code when the
        /// driver write fails.</exception>
        public void Start(int clockMode, int interval, int count)
        {
            const string function = "ORV31T_Start";
            byte owned = Owned(function);
            byte mode = Byte(clockMode, "clockMode", function);
            recordingStarted = false;
            Orv31tException.Check(Native.ORV31T_Start(owned, mode, interval, count), function);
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
        /// returns them; never refused. The library turns it into a 16-bit
        /// sample code with the instrument's calibration, so a level outside the
        /// instrument's range wraps round the code range and stands for a level
        /// inside it: "--trigger 0 --level 18 on a ±10 V instrument fired at -2.0 V".
        /// Keep the level within the instrument's range.</param>
        /// <param name="triggerSetting">1 to 65536, passed to the instrument.</param>
        /// <exception cref="Orv31tException">As for <see cref="Start"/>; also
        /// InvalidParameter for a trigger kind above 5 or a trigger setting
        /// outside 1 to 65536.</exception>
        public void TriggerStart(int clockMode, int interval, int count, int triggerKind, double triggerLevel,
                                 int triggerSetting)
        {
            const string function = "ORV31T_TriggerStart";
            byte owned = Owned(function);
            byte mode = Byte(clockMode, "clockMode", function);
            byte kind = Byte(triggerKind, "triggerKind", function);
            if (triggerSetting < 0)
            {
                throw new Orv31tException(ResultCode.InvalidParameter, function, "triggerSetting is negative");
            }
            recordingStarted = false;
            Orv31tException.Check(
                Native.ORV31T_TriggerStart(owned, mode, interval, count, kind, triggerLevel, (uint)triggerSetting),
                function);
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
            Orv31tException.Check(Native.ORV31T_Stop(owned), function);
        }

        /// <summary>The four status flags (ORV31T_GetStatus).</summary>
        /// <exception cref="Orv31tException">InvalidHandle, TransferIncomplete or
        /// another code for a driver failure.</exception>
        public InstrumentStatus Status()
        {
            const string function = "ORV31T_GetStatus";
            byte owned = Owned(function);
            byte bit0, triggerValid, bit6, bit7;
            Orv31tException.Check(Native.ORV31T_GetStatus(owned, out bit0, out triggerValid, out bit6, out bit7),
                                  function);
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
            Orv31tException.Check(Native.ORV31T_GetMemoryWriteCount(owned, out writeCount), function);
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
            Orv31tException.Check(Native.ORV31T_GetTriggerAddr(owned, out triggerAddr), function);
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
        /// argument out of range; NoMemory; TransferIncomplete or another code for
        /// a driver failure.</exception>
        public double[] Read(int start, int count)
        {
            const string function = "ORV31T_ReadMemory";
            byte owned = Owned(function);
            if (count > LargestMemorySize)
            {
                // Refused by the library too; spare the allocation.
                throw new Orv31tException(ResultCode.InvalidParameter, function,
                                          "count is above the largest sample memory");
            }
            // The library refuses a count below 1 before writing anything.
            var values = new double[Math.Max(count, 1)];
            Orv31tException.Check(Native.ORV31T_ReadMemory(owned, values, start, count), function);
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
            if (values.Length < count)
            {
                throw new ArgumentException("values holds " + values.Length + " elements, fewer than count " + count,
                                            "values");
            }
            Orv31tException.Check(Native.ORV31T_ReadMemory(owned, values, start, count), function);
        }

        /// <summary>
        /// Waits, polling every 10 ms, until the recording started last through
        /// this Instrument has written all its samples.
        /// </summary>
        /// <seealso cref="WaitUntilDone(TimeSpan, TimeSpan)"/>
        public void WaitUntilDone(TimeSpan timeout)
        {
            WaitUntilDone(timeout, DefaultPollInterval);
        }

        /// <summary>
        /// Waits until the recording started last through this Instrument has
        /// written all its samples. Completion is read from the write count:
        /// without a trigger, once it reaches the count asked for; with a
        /// trigger, once the trigger is valid and the write count less the
        /// trigger index reaches it.
        /// </summary>
        /// <param name="timeout">How long to wait at most (the count is polled at
        /// least once), or <see cref="Timeout.InfiniteTimeSpan"/> to wait for ever.</param>
        /// <param name="pollInterval">The pause between two polls.</param>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>;
        /// the recording is not stopped.</exception>
        /// <exception cref="InvalidOperationException">No recording was started
        /// through this Instrument, or it was stopped.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A negative time-out (other than
        /// the infinite one) or pause.</exception>
        /// <exception cref="Orv31tException">A poll failed.</exception>
        public void WaitUntilDone(TimeSpan timeout, TimeSpan pollInterval)
        {
            Owned("ORV31T_GetMemoryWriteCount");
            bool forever = timeout == Timeout.InfiniteTimeSpan;
            if (timeout < TimeSpan.Zero && !forever) throw new ArgumentOutOfRangeException("timeout");
            if (pollInterval < TimeSpan.Zero) throw new ArgumentOutOfRangeException("pollInterval");
            // Thread.Sleep takes at most int.MaxValue milliseconds.
            TimeSpan longestPause = TimeSpan.FromMilliseconds(int.MaxValue);
            if (pollInterval > longestPause) pollInterval = longestPause;
            if (!recordingStarted)
            {
                throw new InvalidOperationException(
                    "no recording to wait for: start one with Start or TriggerStart on this Instrument");
            }
            Stopwatch clock = Stopwatch.StartNew();
            while (true)
            {
                long written = RecordedSinceTrigger();
                if (written >= recordingCount) return;
                if (forever)
                {
                    Thread.Sleep(pollInterval);
                    continue;
                }
                TimeSpan left = timeout - clock.Elapsed;
                if (left <= TimeSpan.Zero)
                {
                    throw new TimeoutException("the recording has " + Math.Max(written, 0) + " of " + recordingCount +
                                               " samples after " + timeout.TotalSeconds + " s; it was not stopped");
                }
                Thread.Sleep(left < pollInterval ? left : pollInterval);
            }
        }

        // Samples written of those asked for; -1 while a trigger is awaited.
        private long RecordedSinceTrigger()
        {
            if (!recordingTriggered) return WriteCount();
            if (!Status().TriggerValid) return -1;
            long written = WriteCount();
            return written - TriggerIndex();
        }

        /// <summary>
        /// Records <paramref name="count"/> samples without a trigger: Start,
        /// WaitUntilDone, Read. <see cref="Recording.TriggerIndex"/> is -1.
        /// </summary>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>;
        /// the recording is not stopped.</exception>
        /// <exception cref="Orv31tException">As for the calls made.</exception>
        public Recording Record(int clockMode, int interval, int count, TimeSpan timeout)
        {
            Start(clockMode, interval, count);
            WaitUntilDone(timeout);
            return new Recording(Read(0, count), -1);
        }

        /// <summary>
        /// Records with a trigger: TriggerStart, WaitUntilDone, then reads the
        /// whole recording, the samples before the trigger included. The trigger
        /// sample is <c>Values[TriggerIndex]</c>. Arguments as for
        /// <see cref="TriggerStart"/>, with its note on levels.
        /// </summary>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>;
        /// the recording is not stopped.</exception>
        /// <exception cref="Orv31tException">As for the calls made.</exception>
        public Recording Record(int clockMode, int interval, int count, int triggerKind, double triggerLevel,
                                int triggerSetting, TimeSpan timeout)
        {
            TriggerStart(clockMode, interval, count, triggerKind, triggerLevel, triggerSetting);
            WaitUntilDone(timeout);
            int trigger = TriggerIndex();
            int written = WriteCount();
            return new Recording(Read(0, written), trigger);
        }

        private void Started(bool triggered, int count)
        {
            recordingStarted = true;
            recordingTriggered = triggered;
            recordingCount = count;
        }

        // An 8-bit argument; a value the C interface cannot carry is refused
        // here, as the library refuses an out-of-range value.
        private static byte Byte(int value, string name, string function)
        {
            if (value < 0 || value > 255)
            {
                throw new Orv31tException(ResultCode.InvalidParameter, function,
                                          name + " " + value + " does not fit its 8-bit argument");
            }
            return (byte)value;
        }
    }
}
