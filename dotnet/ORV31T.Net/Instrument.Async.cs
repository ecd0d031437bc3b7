// Recording without blocking the caller: an Instrument with a thread of its
// own, which makes every library call, and Tasks that complete off it.
using System;
using System.Threading;
using System.Threading.Tasks;

namespace Orv31t
{
    public sealed partial class Instrument
    {
        /// <summary>
        /// Opens the first instrument the driver finds (as <see cref="Open"/>)
        /// on a new thread that belongs to it, for
        /// <see cref="RecordAsync(int, int, int, TimeSpan, double?, string, CancellationToken)"/>.
        /// </summary>
        /// <remarks>
        /// The library's device handles belong to the thread that opened them,
        /// so the instrument is opened, driven and closed on that thread and
        /// never from the caller's. Its other methods therefore refuse every
        /// thread but that one (InvalidHandle); use the async methods, and
        /// Dispose from any thread: it waits for queued work, then closes the
        /// instrument and ends the thread.
        /// </remarks>
        /// <exception cref="Orv31tException">As for <see cref="Open"/>.</exception>
        public static Instrument OpenOnOwnThread()
        {
            return OpenOnOwnThread(null);
        }

        /// <summary>
        /// Opens the instrument with this serial number (as
        /// <see cref="OpenBySerialNumber"/>) on a thread of its own; see
        /// <see cref="OpenOnOwnThread()"/>.
        /// </summary>
        /// <exception cref="Orv31tException">As for <see cref="OpenBySerialNumber"/>.</exception>
        public static Instrument OpenOnOwnThread(int serialNumber)
        {
            return OpenOnOwnThread((int?)serialNumber);
        }

        private static Instrument OpenOnOwnThread(int? serialNumber)
        {
            var thread = new OwnThread("ORV31T instrument " + (serialNumber.HasValue ? serialNumber.ToString() : "first"));
            try
            {
                Instrument instrument;
                thread.TryInvoke(() => serialNumber.HasValue ? OpenBySerialNumber(serialNumber.Value) : Open(),
                                 out instrument);
                instrument.ownThread = thread;
                return instrument;
            }
            catch
            {
                thread.End();
                throw;
            }
        }

        /// <summary>
        /// Records without a trigger on the instrument's own thread, as
        /// <see cref="Record(int, int, int, TimeSpan, double?, string, bool, CancellationToken)"/>
        /// does; the caller's thread makes no library call. Recordings asked
        /// for one after another run one after another.
        /// </summary>
        /// <remarks>
        /// The task completes off the instrument's thread. A time-out stops the
        /// instrument and faults the task with <see cref="TimeoutException"/>;
        /// cancelling <paramref name="cancellation"/> stops it (or keeps a
        /// queued recording from starting) and cancels the task.
        /// </remarks>
        /// <exception cref="InvalidOperationException">The Instrument was not opened with <see cref="OpenOnOwnThread()"/>.</exception>
        /// <exception cref="Orv31tException">Refused arguments (nothing is queued); InvalidHandle once disposed.
        /// The task carries the errors of the calls.</exception>
        public Task<Capture> RecordAsync(int clockMode, int interval, int count, TimeSpan timeout,
                                         double? samplePeriod = null, string unit = null,
                                         CancellationToken cancellation = default(CancellationToken))
        {
            return RecordOnOwnThread(RecordingPlan.Untriggered(clockMode, interval, count, samplePeriod, unit),
                                     timeout, cancellation);
        }

        /// <summary>
        /// Records with a trigger on the instrument's own thread, as
        /// <see cref="Record(int, int, int, int, double, int, TimeSpan, double?, string, bool, CancellationToken)"/>
        /// does; otherwise as <see cref="RecordAsync(int, int, int, TimeSpan, double?, string, CancellationToken)"/>.
        /// </summary>
        public Task<Capture> RecordAsync(int clockMode, int interval, int count, int triggerKind, double triggerLevel,
                                         int triggerSetting, TimeSpan timeout, double? samplePeriod = null,
                                         string unit = null, CancellationToken cancellation = default(CancellationToken))
        {
            return RecordOnOwnThread(RecordingPlan.WithTrigger(clockMode, interval, count, triggerKind, triggerLevel,
                                                               triggerSetting, samplePeriod, unit),
                                     timeout, cancellation);
        }

        private Task<Capture> RecordOnOwnThread(RecordingPlan plan, TimeSpan timeout, CancellationToken cancellation)
        {
            OwnThread thread = ownThread;
            if (thread == null)
            {
                throw new InvalidOperationException(
                    "RecordAsync needs an Instrument with a thread of its own: open it with OpenOnOwnThread");
            }
            CheckTimeout(timeout);
            CheckPlan(plan);
            // Continuations run elsewhere, never on the instrument's thread,
            // where they would hold up the next recording.
            var done = new TaskCompletionSource<Capture>(TaskCreationOptions.RunContinuationsAsynchronously);
            bool queued = thread.Post(() => {
                if (cancellation.IsCancellationRequested)
                {
                    done.TrySetCanceled(cancellation);
                    return;
                }
                try
                {
                    done.TrySetResult(RecordPlanned(plan, timeout, true, cancellation));
                }
                catch (OperationCanceledException) when (cancellation.IsCancellationRequested)
                {
                    done.TrySetCanceled(cancellation);
                }
                catch (Exception error)
                {
                    done.TrySetException(error);
                }
            });
            if (!queued) throw Orv31tException.Refused(ResultCode.InvalidHandle, plan.Function, "the Instrument is closed");
            return done.Task;
        }
    }
}
