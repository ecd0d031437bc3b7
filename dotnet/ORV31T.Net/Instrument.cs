// An open instrument: its handle, the thread it belongs to, closing. The
// other concerns live beside this file: Instrument.Discovery.cs (finding and
// opening), Instrument.Calls.cs (one method per export), Instrument.Recording.cs
// (waiting and whole recordings).
using System;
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
    public sealed partial class Instrument : IDisposable
    {
        /// <summary>The largest sample memory of any device type, in samples (<see cref="Limits.LargestMemorySize"/>).</summary>
        public const int LargestMemorySize = Limits.LargestMemorySize;

        private static readonly TimeSpan DefaultPollInterval = TimeSpan.FromMilliseconds(10);

        private readonly int ownerThread;
        private readonly int? serialNumber;
        private readonly int deviceType; // read at open: the limits every argument is checked against
        private byte handle;
        private bool open;
        private OwnThread ownThread; // set by OpenOnOwnThread: the thread every call is made on

        // The recording started last through this Instrument: what
        // WaitUntilDone waits for.
        private bool recordingStarted;
        private bool recordingTriggered;
        private int recordingCount;
        private bool recordingFinished;  // a wait saw it complete: the polled registers below are final
        private int polledWriteCount, polledTriggerIndex;

        private Instrument(byte handle, int? serialNumber, int deviceType)
        {
            this.handle = handle;
            this.serialNumber = serialNumber;
            this.deviceType = deviceType;
            ownerThread = Thread.CurrentThread.ManagedThreadId;
            open = true;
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
        /// thread (the instrument stays open), except for an instrument opened
        /// with <see cref="OpenOnOwnThread()"/>, which is closed on its thread; another code when the driver fails
        /// to close it (the Instrument is closed all the same).</exception>
        public void Dispose()
        {
            OwnThread thread = ownThread;
            if (thread != null && !thread.IsCurrent)
            {
                // Closed where it was opened, after the work queued before.
                try
                {
                    bool unused;
                    thread.TryInvoke(() => {
                        DisposeHere();
                        return true;
                    }, out unused);
                }
                finally
                {
                    thread.End();
                }
                return;
            }
            DisposeHere();
        }

        private void DisposeHere()
        {
            if (!open) return;
            byte owned = Owned("ORV31T_Close");
            open = false;
            recordingStarted = false;
            Native.ORV31T_Close(owned).ThrowOnError("ORV31T_Close");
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
                throw Orv31tException.Refused(ResultCode.InvalidHandle, function, "the Instrument is closed");
            }
            int current = Thread.CurrentThread.ManagedThreadId;
            if (current != ownerThread)
            {
                throw Orv31tException.Refused(
                    ResultCode.InvalidHandle, function,
                    "the Instrument was opened on thread " + ownerThread + " and is used on thread " + current +
                        "; a device handle belongs to the thread that opened it (ORV31T keeps one table of " +
                        "open instruments per thread), so open the instrument on the thread that uses it");
            }
            return handle;
        }

    }
}
