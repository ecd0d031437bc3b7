// Waiting for a recording, and recording a whole capture in one call, with
// the rules orv31t and the Python package follow too: a time-out stops the
// recording unless the caller opts out, and the read-back never asks for
// more than the sample memory holds.
using System;
using System.Diagnostics;
using System.Threading;

namespace Orv31t
{
    public sealed partial class Instrument
    {
        /// <summary>
        /// Waits, polling every 10 ms, until the recording started last through
        /// this Instrument has written all its samples; stops the instrument
        /// when <paramref name="timeout"/> passes first, unless
        /// <paramref name="stopOnTimeout"/> is false.
        /// </summary>
        /// <seealso cref="WaitUntilDone(TimeSpan, TimeSpan, bool, CancellationToken)"/>
        public void WaitUntilDone(TimeSpan timeout, bool stopOnTimeout = true,
                                  CancellationToken cancellation = default(CancellationToken))
        {
            WaitUntilDone(timeout, DefaultPollInterval, stopOnTimeout, cancellation);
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
        /// <param name="stopOnTimeout">True (the default): when the time-out
        /// passes, the instrument is stopped (ORV31T_Stop) before
        /// <see cref="TimeoutException"/> is thrown, as orv31t does. False: the
        /// recording is left running, to wait again or stop later. The same
        /// holds for a cancelled wait.</param>
        /// <param name="cancellation">Ends the wait early (from any thread): the
        /// instrument is stopped as for a time-out, and
        /// <see cref="OperationCanceledException"/> is thrown, as orv31t stops
        /// on Ctrl-C.</param>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>;
        /// the message says whether the trigger came and how many samples there
        /// are, and whether the recording was stopped.</exception>
        /// <exception cref="OperationCanceledException"><paramref name="cancellation"/> was cancelled.</exception>
        /// <exception cref="InvalidOperationException">No recording was started
        /// through this Instrument, or it was stopped.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A negative time-out (other than
        /// the infinite one) or pause.</exception>
        /// <exception cref="Orv31tException">A poll, or the stop, failed.</exception>
        public void WaitUntilDone(TimeSpan timeout, TimeSpan pollInterval, bool stopOnTimeout = true,
                                  CancellationToken cancellation = default(CancellationToken))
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
                if (written >= recordingCount)
                {
                    recordingFinished = true;
                    return;
                }
                if (cancellation.IsCancellationRequested)
                {
                    if (stopOnTimeout) Stop();
                    cancellation.ThrowIfCancellationRequested();
                }
                if (forever)
                {
                    cancellation.WaitHandle.WaitOne(pollInterval);
                    continue;
                }
                TimeSpan left = timeout - clock.Elapsed;
                if (left <= TimeSpan.Zero)
                {
                    string state = written < 0 ? "trigger not reached" : "still recording";
                    string text = "the recording did not finish within " + timeout.TotalSeconds + " s (" + state +
                                  "; " + Math.Max(written, 0) + " of " + recordingCount + " samples); ";
                    if (!stopOnTimeout) throw new TimeoutException(text + "it was not stopped");
                    Stop();
                    throw new TimeoutException(text + "stopped");
                }
                cancellation.WaitHandle.WaitOne(left < pollInterval ? left : pollInterval);
            }
        }

        // Samples written of those asked for; -1 while a trigger is awaited.
        private long RecordedSinceTrigger()
        {
            if (!recordingTriggered)
            {
                polledWriteCount = WriteCount();
                return polledWriteCount;
            }
            if (!Status().TriggerValid) return -1;
            polledWriteCount = WriteCount();
            polledTriggerIndex = TriggerIndex();
            return (long)polledWriteCount - polledTriggerIndex;
        }

        /// <summary>
        /// Records <paramref name="count"/> samples without a trigger: Start,
        /// WaitUntilDone, Read. Arguments as for <see cref="Start"/>.
        /// </summary>
        /// <param name="clockMode">As for <see cref="Start"/>.</param>
        /// <param name="interval">As for <see cref="Start"/>.</param>
        /// <param name="count">As for <see cref="Start"/>.</param>
        /// <param name="timeout">As for <see cref="WaitUntilDone(TimeSpan, bool, CancellationToken)"/>.</param>
        /// <param name="samplePeriod">Seconds between two samples, when you know
        /// them (the interval's unit is the instrument's own): gives the capture
        /// its times. A positive finite number, or null.</param>
        /// <param name="unit">The unit of the calibrated values, when you know it
        /// (the library does not): one line of printable ASCII, or null.</param>
        /// <param name="stopOnTimeout">As for <see cref="WaitUntilDone(TimeSpan, bool, CancellationToken)"/>.</param>
        /// <param name="cancellation">As for <see cref="WaitUntilDone(TimeSpan, bool, CancellationToken)"/>.</param>
        /// <exception cref="ArgumentException">A sample period or unit that a
        /// capture cannot hold (nothing is sent).</exception>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>.</exception>
        /// <exception cref="OperationCanceledException"><paramref name="cancellation"/> was cancelled.</exception>
        /// <exception cref="Orv31tException">As for the calls made.</exception>
        public Capture Record(int clockMode, int interval, int count, TimeSpan timeout, double? samplePeriod = null,
                              string unit = null, bool stopOnTimeout = true,
                              CancellationToken cancellation = default(CancellationToken))
        {
            return RecordPlanned(RecordingPlan.Untriggered(clockMode, interval, count, samplePeriod, unit), timeout,
                                 stopOnTimeout, cancellation);
        }

        /// <summary>
        /// Records with a trigger: TriggerStart, WaitUntilDone, then reads the
        /// whole recording, the samples before the trigger included (at most the
        /// sample memory). The trigger sample is
        /// <c>Values[TriggerIndex.Value]</c>. Arguments as for
        /// <see cref="TriggerStart"/>, with its note on levels, and
        /// <see cref="Record(int, int, int, TimeSpan, double?, string, bool, CancellationToken)"/>.
        /// </summary>
        /// <exception cref="ArgumentException">A sample period or unit that a
        /// capture cannot hold (nothing is sent).</exception>
        /// <exception cref="TimeoutException">Not done within <paramref name="timeout"/>.</exception>
        /// <exception cref="OperationCanceledException"><paramref name="cancellation"/> was cancelled.</exception>
        /// <exception cref="Orv31tException">As for the calls made.</exception>
        public Capture Record(int clockMode, int interval, int count, int triggerKind, double triggerLevel,
                              int triggerSetting, TimeSpan timeout, double? samplePeriod = null, string unit = null,
                              bool stopOnTimeout = true, CancellationToken cancellation = default(CancellationToken))
        {
            return RecordPlanned(RecordingPlan.WithTrigger(clockMode, interval, count, triggerKind, triggerLevel,
                                                           triggerSetting, samplePeriod, unit),
                                 timeout, stopOnTimeout, cancellation);
        }

        // The steps of every recording, shared by Record, the series, the
        // async form and RecordAll: check, start, wait, read back.
        private Capture RecordPlanned(RecordingPlan plan, TimeSpan timeout, bool stopOnTimeout,
                                      CancellationToken cancellation)
        {
            Owned(plan.Function);
            CheckPlan(plan);
            int? serial = CaptureSerial();
            DateTime started = DateTime.UtcNow;
            StartPlanned(plan);
            WaitUntilDone(timeout, DefaultPollInterval, stopOnTimeout, cancellation);
            return ReadPlanned(plan, serial, started);
        }

        // Everything that can be refused before a call; touches no instrument,
        // so it may run on any thread.
        private void CheckPlan(RecordingPlan plan)
        {
            Capture.CheckSamplePeriod(plan.SamplePeriod);
            Capture.CheckUnit(plan.Unit);
            CheckTiming(plan.Function, plan.ClockMode, plan.Interval, plan.Count);
            if (plan.Triggered) CheckTrigger(plan.Function, plan.TriggerKind, plan.TriggerLevel, plan.TriggerSetting);
        }

        private void StartPlanned(RecordingPlan plan)
        {
            if (plan.Triggered)
            {
                TriggerStart(plan.ClockMode, plan.Interval, plan.Count, plan.TriggerKind, plan.TriggerLevel,
                             plan.TriggerSetting);
            }
            else
            {
                Start(plan.ClockMode, plan.Interval, plan.Count);
            }
        }

        // Reads back the finished recording as a capture.
        private Capture ReadPlanned(RecordingPlan plan, int? serial, DateTime started)
        {
            if (!plan.Triggered)
            {
                return new Capture(ReadRecording(), serial, deviceType, plan.ClockMode, plan.Interval, plan.Count, null,
                                   null, null, null, plan.SamplePeriod, plan.Unit, started);
            }
            // Once a wait has seen the recording finish, its registers no
            // longer change: the wait's last poll saves asking again.
            int trigger = recordingFinished ? polledTriggerIndex : TriggerIndex();
            double[] values = ReadRecording();
            return new Capture(values, serial, deviceType, plan.ClockMode, plan.Interval, plan.Count, plan.TriggerKind,
                               Limits.TriggerKindUsesLevel(plan.TriggerKind) ? (double?)plan.TriggerLevel : null,
                               plan.TriggerSetting, trigger, plan.SamplePeriod, plan.Unit, started);
        }

        // The whole recording: the write count, but never more than the sample
        // memory holds (a triggered recording may have written round it).
        private double[] ReadRecording()
        {
            int written = recordingFinished ? polledWriteCount : WriteCount();
            return Read(0, Math.Min(written, Limits.MemorySize(deviceType)));
        }

        // The serial number for the capture: the one opened by, or, when only
        // one instrument is attached, that one's; null when it cannot be known.
        private int? CaptureSerial()
        {
            Owned("ORV31T_GetSerialNumber");
            if (serialNumber.HasValue) return serialNumber;
            int attached, serial;
            if (Native.ORV31T_GetNumberOfDevices(out attached) != ResultCode.Ok || attached != 1) return null;
            if (Native.ORV31T_GetSerialNumber(0, out serial) != ResultCode.Ok) return null;
            return serial;
        }

        private void Started(bool triggered, int count)
        {
            recordingStarted = true;
            recordingFinished = false;
            recordingTriggered = triggered;
            recordingCount = count;
        }
    }

    // The settings of one recording, as Record takes them.
    internal struct RecordingPlan
    {
        public int ClockMode, Interval, Count;
        public bool Triggered;
        public int TriggerKind, TriggerSetting;
        public double TriggerLevel;
        public double? SamplePeriod;
        public string Unit;

        public string Function
        {
            get { return Triggered ? "ORV31T_TriggerStart" : "ORV31T_Start"; }
        }

        public static RecordingPlan Untriggered(int clockMode, int interval, int count, double? samplePeriod,
                                                string unit)
        {
            return new RecordingPlan { ClockMode = clockMode, Interval = interval, Count = count,
                                       SamplePeriod = samplePeriod, Unit = unit };
        }

        public static RecordingPlan WithTrigger(int clockMode, int interval, int count, int triggerKind,
                                                double triggerLevel, int triggerSetting, double? samplePeriod,
                                                string unit)
        {
            return new RecordingPlan { ClockMode = clockMode, Interval = interval, Count = count, Triggered = true,
                                       TriggerKind = triggerKind, TriggerLevel = triggerLevel,
                                       TriggerSetting = triggerSetting, SamplePeriod = samplePeriod, Unit = unit };
        }
    }
}
