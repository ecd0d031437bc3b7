// Capture after capture: the recording loop with its time-outs and clean-up,
// so that callers do not write it themselves. The next recording is started
// before the finished capture is handed over, so the instrument records while
// the caller works on the previous one.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.ExceptionServices;
using System.Threading;

namespace Orv31t
{
    public sealed partial class Instrument
    {
        /// <summary>
        /// Records capture after capture without a trigger, as
        /// <see cref="Record(int, int, int, TimeSpan, double?, string, bool, CancellationToken)"/>
        /// records one: <paramref name="n"/> captures, or until the caller stops
        /// enumerating when <paramref name="n"/> is null.
        /// </summary>
        /// <remarks>
        /// <para>Each capture carries <see cref="Capture.Sequence"/>,
        /// <see cref="Capture.StartedUtc"/> and <see cref="Capture.Gap"/>. The
        /// next recording is started before a capture is handed over, so the
        /// instrument records while the loop's body runs.</para>
        /// <para>Leaving the loop early (break, an exception in its body,
        /// disposing the enumerator) stops the instrument; so do a time-out and
        /// a cancelled <paramref name="cancellation"/> (then
        /// <see cref="TimeoutException"/> or <see cref="OperationCanceledException"/>).
        /// A failing stop at that point is not reported: the error that ended
        /// the loop is. Captures already handed over are the caller's.</para>
        /// <para>Arguments are checked at the call, before anything is sent;
        /// the recording starts with the enumeration, on the Instrument's thread.</para>
        /// </remarks>
        /// <param name="clockMode">As for <see cref="Start"/>.</param>
        /// <param name="interval">As for <see cref="Start"/>.</param>
        /// <param name="count">As for <see cref="Start"/>.</param>
        /// <param name="timeout">For each recording, as for <see cref="WaitUntilDone(TimeSpan, bool, CancellationToken)"/>.</param>
        /// <param name="n">How many captures: 0 or more, or null for as many as the caller takes.</param>
        /// <param name="samplePeriod">As for <see cref="Record(int, int, int, TimeSpan, double?, string, bool, CancellationToken)"/>.</param>
        /// <param name="unit">As for <see cref="Record(int, int, int, TimeSpan, double?, string, bool, CancellationToken)"/>.</param>
        /// <param name="cancellation">Ends the series: the running recording is stopped.</param>
        /// <exception cref="ArgumentOutOfRangeException">A negative <paramref name="n"/> or time-out.</exception>
        /// <exception cref="ArgumentException">As for Record.</exception>
        /// <exception cref="Orv31tException">Refused arguments at the call; the calls' errors while enumerating.</exception>
        public IEnumerable<Capture> Captures(int clockMode, int interval, int count, TimeSpan timeout, int? n = null,
                                             double? samplePeriod = null, string unit = null,
                                             CancellationToken cancellation = default(CancellationToken))
        {
            var plan = RecordingPlan.Untriggered(clockMode, interval, count, samplePeriod, unit);
            CheckSeries(plan, timeout, n);
            return Series(plan, timeout, n, cancellation, null);
        }

        /// <summary>
        /// Records capture after capture with a trigger, as
        /// <see cref="Record(int, int, int, int, double, int, TimeSpan, double?, string, bool, CancellationToken)"/>
        /// records one; otherwise as
        /// <see cref="Captures(int, int, int, TimeSpan, int?, double?, string, CancellationToken)"/>.
        /// </summary>
        public IEnumerable<Capture> Captures(int clockMode, int interval, int count, int triggerKind,
                                             double triggerLevel, int triggerSetting, TimeSpan timeout, int? n = null,
                                             double? samplePeriod = null, string unit = null,
                                             CancellationToken cancellation = default(CancellationToken))
        {
            var plan = RecordingPlan.WithTrigger(clockMode, interval, count, triggerKind, triggerLevel, triggerSetting,
                                                 samplePeriod, unit);
            CheckSeries(plan, timeout, n);
            return Series(plan, timeout, n, cancellation, null);
        }

        private void CheckSeries(RecordingPlan plan, TimeSpan timeout, int? n)
        {
            Owned(plan.Function);
            if (n < 0) throw new ArgumentOutOfRangeException("n", n, "a series has 0 or more captures");
            CheckTimeout(timeout);
            CheckPlan(plan);
        }

        private static void CheckTimeout(TimeSpan timeout)
        {
            if (timeout < TimeSpan.Zero && timeout != Timeout.InfiniteTimeSpan)
            {
                throw new ArgumentOutOfRangeException("timeout", timeout, "a time-out is not negative");
            }
        }

        // beforeStart runs before each recording is started (RecordAll lines
        // the instruments up there).
        private IEnumerable<Capture> Series(RecordingPlan plan, TimeSpan timeout, int? n,
                                            CancellationToken cancellation, Action beforeStart)
        {
            if (n == 0) yield break;
            int? serial = CaptureSerial();
            bool running = false;
            try
            {
                long sequence = 0;
                long previousEnd = 0;
                if (beforeStart != null) beforeStart();
                DateTime startedUtc = DateTime.UtcNow;
                long started = Stopwatch.GetTimestamp();
                StartPlanned(plan);
                running = true;
                while (true)
                {
                    WaitUntilDone(timeout, DefaultPollInterval, true, cancellation);
                    long ended = Stopwatch.GetTimestamp();
                    running = false;
                    Capture capture = ReadPlanned(plan, serial, startedUtc);
                    capture.Sequence = sequence + 1; // numbered from 1, as orv31t record numbers its files
                    capture.StartedUtc = startedUtc;
                    if (sequence > 0) capture.Gap = Elapsed(previousEnd, started);
                    previousEnd = ended;
                    ++sequence;

                    bool more = !n.HasValue || sequence < n.Value;
                    ExceptionDispatchInfo startFailure = null;
                    if (more && !cancellation.IsCancellationRequested)
                    {
                        // A failing start must not cost the finished capture:
                        // it is handed over first, then the error is raised.
                        try
                        {
                            if (beforeStart != null) beforeStart();
                            startedUtc = DateTime.UtcNow;
                            started = Stopwatch.GetTimestamp();
                            StartPlanned(plan);
                            running = true;
                        }
                        catch (Exception error)
                        {
                            startFailure = ExceptionDispatchInfo.Capture(error);
                        }
                    }
                    yield return capture;
                    if (!more) yield break;
                    if (startFailure != null) startFailure.Throw();
                    cancellation.ThrowIfCancellationRequested();
                }
            }
            finally
            {
                // A time-out or cancellation has stopped it already
                // (recordingStarted is cleared by Stop).
                if (running && recordingStarted && open) StopQuietly();
            }
        }

        private void StopQuietly()
        {
            try
            {
                Stop();
            }
            catch (Orv31tException)
            {
                // The error that ended the series is the one to report.
            }
        }

        private static TimeSpan Elapsed(long from, long to)
        {
            return TimeSpan.FromTicks((long)((to - from) * ((double)TimeSpan.TicksPerSecond / Stopwatch.Frequency)));
        }
    }
}
