// Several instruments at once. Device handles belong to the thread that
// opened them, so each instrument gets a thread of its own that opens,
// records and closes it; the threads line up before every recording so that
// the k-th captures start as close together as the host allows. Nothing more
// is claimed: each capture's StartedUtc shows the skew the host saw.
using System;
using System.Collections.Generic;
using System.Threading;

namespace Orv31t
{
    public sealed partial class Instrument
    {
        /// <summary>
        /// Records <paramref name="n"/> captures without a trigger from each
        /// instrument in <paramref name="serialNumbers"/> at once, one thread
        /// per instrument, each a series as
        /// <see cref="Captures(int, int, int, TimeSpan, int?, double?, string, CancellationToken)"/>
        /// records it. Returns the captures per instrument, in the order of
        /// <paramref name="serialNumbers"/>, then by sequence number.
        /// </summary>
        /// <remarks>
        /// Before each recording the threads wait for one another, so the
        /// captures with the same sequence number start together as far as the
        /// host allows; their <see cref="Capture.StartedUtc"/> shows how far.
        /// When one instrument fails, the others are stopped; the calling
        /// thread touches no instrument.
        /// </remarks>
        /// <exception cref="ArgumentNullException">No list.</exception>
        /// <exception cref="ArgumentException">An empty list, or a serial number twice.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A negative <paramref name="n"/> or time-out.</exception>
        /// <exception cref="RecordAllException">An instrument failed, or
        /// <paramref name="cancellation"/> was cancelled: the errors, and the
        /// captures finished until then.</exception>
        public static Capture[][] RecordAll(IList<int> serialNumbers, int clockMode, int interval, int count,
                                            TimeSpan timeout, int n = 1, double? samplePeriod = null,
                                            string unit = null,
                                            CancellationToken cancellation = default(CancellationToken))
        {
            return RecordAllPlanned(serialNumbers, RecordingPlan.Untriggered(clockMode, interval, count, samplePeriod, unit),
                                    timeout, n, cancellation);
        }

        /// <summary>
        /// Records <paramref name="n"/> captures with a trigger from each
        /// instrument at once; otherwise as
        /// <see cref="RecordAll(IList{int}, int, int, int, TimeSpan, int, double?, string, CancellationToken)"/>.
        /// </summary>
        public static Capture[][] RecordAll(IList<int> serialNumbers, int clockMode, int interval, int count,
                                            int triggerKind, double triggerLevel, int triggerSetting, TimeSpan timeout,
                                            int n = 1, double? samplePeriod = null, string unit = null,
                                            CancellationToken cancellation = default(CancellationToken))
        {
            return RecordAllPlanned(serialNumbers,
                                    RecordingPlan.WithTrigger(clockMode, interval, count, triggerKind, triggerLevel,
                                                              triggerSetting, samplePeriod, unit),
                                    timeout, n, cancellation);
        }

        private static Capture[][] RecordAllPlanned(IList<int> serialNumbers, RecordingPlan plan, TimeSpan timeout,
                                                    int n, CancellationToken cancellation)
        {
            if (serialNumbers == null) throw new ArgumentNullException("serialNumbers");
            if (serialNumbers.Count == 0) throw new ArgumentException("no instrument to record from", "serialNumbers");
            var seen = new HashSet<int>();
            foreach (int serial in serialNumbers)
            {
                if (!seen.Add(serial))
                {
                    throw new ArgumentException("serial number " + serial + " is listed twice", "serialNumbers");
                }
            }
            if (n < 0) throw new ArgumentOutOfRangeException("n", n, "a series has 0 or more captures");
            CheckTimeout(timeout);

            int instruments = serialNumbers.Count;
            var captures = new List<Capture>[instruments];
            var errors = new Exception[instruments];
            using (var stopAll = CancellationTokenSource.CreateLinkedTokenSource(cancellation))
            using (var lineUp = new Barrier(instruments))
            {
                var threads = new Thread[instruments];
                for (int i = 0; i < instruments; ++i)
                {
                    int which = i;
                    int serial = serialNumbers[i];
                    captures[i] = new List<Capture>();
                    threads[i] = new Thread(() => {
                        try
                        {
                            RecordOne(serial, plan, timeout, n, stopAll.Token, lineUp, captures[which]);
                        }
                        catch (Exception error)
                        {
                            errors[which] = error;
                            stopAll.Cancel();
                        }
                        finally
                        {
                            lineUp.RemoveParticipant();
                        }
                    });
                    threads[i].Name = "ORV31T instrument " + serial;
                }
                foreach (Thread thread in threads) thread.Start();
                foreach (Thread thread in threads) thread.Join();
            }

            var finished = new Capture[instruments][];
            var reported = new List<Exception>();
            var ownErrors = new Exception[instruments];
            for (int i = 0; i < instruments; ++i)
            {
                finished[i] = captures[i].ToArray();
                // A stop caused by another instrument's failure is not an error of its own.
                Exception error = errors[i];
                if (error != null && (!(error is OperationCanceledException) || cancellation.IsCancellationRequested))
                {
                    reported.Add(error);
                    ownErrors[i] = error;
                }
            }
            if (reported.Count > 0) throw new RecordAllException(finished, ownErrors, reported);
            return finished;
        }

        private static void RecordOne(int serial, RecordingPlan plan, TimeSpan timeout, int n,
                                      CancellationToken stop, Barrier lineUp, List<Capture> captures)
        {
            using (Instrument instrument = OpenBySerialNumber(serial))
            {
                instrument.CheckPlan(plan);
                foreach (Capture capture in instrument.Series(plan, timeout, n, stop, () => {
                             lineUp.SignalAndWait(stop);
                             // Released because another thread gave up: its cancel came first.
                             stop.ThrowIfCancellationRequested();
                         }))
                {
                    captures.Add(capture);
                }
            }
        }
    }
}
