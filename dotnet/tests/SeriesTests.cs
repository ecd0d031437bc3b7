// Capture after capture: the series, its ways of ending (each must leave the
// instrument stopped and keep the captures handed over), the async form on
// the instrument's own thread, and several instruments at once.
using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;

namespace Orv31t.Tests
{
    internal static class SeriesTests
    {
        private const byte WritePointerRegister = 0x48;
        private const uint FtIoError = 4;
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);

        public static void Register(Runner runner)
        {
            runner.Add("a series of n: sequence, start times, gaps, the next recording running at hand-over", SeriesOfN);
            runner.Add("a series ended early, by an exception or by cancellation stops the instrument", SeriesEndings);
            runner.Add("a time-out or a failing instrument mid-series: the error reaches the caller, captures kept",
                       SeriesFailures);
            runner.Add("RecordAsync drives the instrument from its own thread only; cancellation stops it", Async);
            runner.Add("RecordAll: one thread per instrument, lined up; a failure stops the others", SeveralInstruments);
        }

        private static void SeriesOfN()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                double[] single = instrument.Record(0, 100, 3000, 0, 2.5, 1, Patience).Values;
                Assert.Equal(0, Count(instrument.Captures(0, 100, 3000, Patience, n: 0)), "a series of 0");
                Sim.ClearLog();
                var captures = new List<Capture>();
                foreach (Capture capture in instrument.Captures(0, 100, 3000, 0, 2.5, 1, Patience, n: 3,
                                                                samplePeriod: 1e-6, unit: "V"))
                {
                    // The next recording runs while this capture is handed over; none after the last.
                    bool last = captures.Count == 2;
                    Assert.Equal(last ? 0 : 1, Sim.State(device).Recording, "recording at hand-over " + captures.Count);
                    captures.Add(capture);
                }
                Assert.Equal(3, captures.Count, "captures");
                Assert.Equal(0, Sim.StopFrames(), "no stop after a whole series");
                for (int i = 0; i < captures.Count; ++i)
                {
                    Capture capture = captures[i];
                    string what = "capture " + i;
                    Assert.Equal((long?)(i + 1), capture.Sequence, what + ": sequence");
                    Assert.SameBits(single, capture.Values, what + ": values as Record reads them");
                    Assert.Equal((int?)1001, capture.Serial, what + ": serial");
                    Assert.True(capture.Unit == "V" && capture.SamplePeriod == 1e-6, what + ": unit and period");
                    DateTime started = capture.StartedUtc.Value;
                    Assert.Equal(started.Ticks - started.Ticks % TimeSpan.TicksPerSecond, capture.RecordedUtc.Ticks,
                                 what + ": recorded_utc is the start to the second");
                    if (i == 0)
                    {
                        Assert.True(capture.Gap == null, "no gap before the first");
                        continue;
                    }
                    Assert.True(capture.Gap >= TimeSpan.Zero, what + ": gap " + capture.Gap);
                    Assert.True(started >= captures[i - 1].StartedUtc.Value + capture.Gap.Value, what + ": after the previous");
                }
                Assert.True(instrument.Record(0, 100, 10, Patience).Sequence == null, "Record alone has no sequence");

                // Refusals come at the call, before anything is sent.
                Sim.ClearLog();
                Assert.Throws<ArgumentOutOfRangeException>(() => instrument.Captures(0, 100, 10, Patience, n: -1), "n -1");
                Assert.Throws<ArgumentOutOfRangeException>(
                    () => instrument.Captures(0, 100, 10, TimeSpan.FromSeconds(-1)), "negative time-out");
                Assert.Fails(ResultCode.InvalidParameter, "ORV31T_Start", () => instrument.Captures(0, 5, 10, Patience),
                             "interval 5");
                Assert.Equal(0UL, Sim.LogSize().ToUInt64(), "calls of refused series");
            }
        }

        private static void SeriesEndings()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            var endings = new[] {
                new { Name = "break", Body = (Action<CancellationTokenSource>)(c => { }), Ends = typeof(void) },
                new { Name = "exception in the body",
                      Body = (Action<CancellationTokenSource>)(c => { throw new InvalidOperationException("body"); }),
                      Ends = typeof(InvalidOperationException) },
                new { Name = "cancelled in the body", Body = (Action<CancellationTokenSource>)(c => c.Cancel()),
                      Ends = typeof(OperationCanceledException) },
                // The running recording held back, and cancelled once the series polls it.
                new { Name = "cancelled from another thread while waiting",
                      Body = (Action<CancellationTokenSource>)(c => {
                          Sim.ForceRegister(device, WritePointerRegister, 0);
                          CancelOnceLogGrows(c);
                      }),
                      Ends = typeof(OperationCanceledException) },
            };
            using (Instrument instrument = Instrument.Open())
            {
                foreach (var ending in endings)
                {
                    Sim.ClearLog();
                    int handedOver = 0;
                    using (var cancellation = new CancellationTokenSource())
                    {
                        try
                        {
                            foreach (Capture capture in instrument.Captures(0, 100, 1000, Patience, null, null, null,
                                                                            cancellation.Token))
                            {
                                if (++handedOver == 1) ending.Body(cancellation);
                                if (ending.Ends == typeof(void)) break;
                            }
                            Assert.True(ending.Ends == typeof(void), ending.Name + ": the series ended by itself");
                        }
                        catch (Exception error) when (error.GetType() == ending.Ends)
                        {
                        }
                    }
                    Sim.ReleaseRegister(device, WritePointerRegister);
                    Assert.Equal(1, handedOver, ending.Name + ": captures handed over");
                    Assert.Equal(1, Sim.StopFrames(), ending.Name + ": stop frames");
                    Assert.Equal(0, Sim.State(device).Recording, ending.Name + ": stopped");
                }
            }
        }

        // Cancels once another call reaches the simulator: an event, not a time.
        private static void CancelOnceLogGrows(CancellationTokenSource cancellation)
        {
            ulong size = Sim.LogSize().ToUInt64();
            var watcher = new Thread(() => {
                var clock = System.Diagnostics.Stopwatch.StartNew();  // a failing test must not hang
                while (Sim.LogSize().ToUInt64() == size && clock.Elapsed < Patience) Thread.Yield();
                cancellation.Cancel();
            });
            watcher.Start();
        }

        // Cancels once the instrument waits for a trigger: an event seen in the
        // simulator's state, not a time.
        private static void CancelOnceRecording(int device, CancellationTokenSource cancellation)
        {
            var watcher = new Thread(() => {
                var clock = System.Diagnostics.Stopwatch.StartNew();  // a failing test must not hang
                while (Sim.State(device).Recording == 0 && clock.Elapsed < Patience) Thread.Yield();
                cancellation.Cancel();
            });
            watcher.Start();
        }

        private static void SeriesFailures()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            int startSkip = WritesUntilThirdStart();
            var faults = new[] {
                new { Name = "time-out", Inject = (Action)(() => Sim.ForceRegister(device, WritePointerRegister, 0)),
                      Check = (Action<Exception>)(e => Assert.True(e is TimeoutException, "TimeoutException: " + e)),
                      Stops = 1 },
                new { Name = "poll fails", Inject = (Action)(() => Sim.FailCall(SimCall.Read, FtIoError, 1)),
                      Check = (Action<Exception>)(e => AssertCall(e, ResultCode.IoError, "ORV31T_GetMemoryWriteCount")),
                      Stops = 1 },
                // The third start fails after capture 1 is read back: capture 1 must still be handed over.
                new { Name = "start fails", Inject = (Action)(() => Sim.FailCallAfter(SimCall.Write, FtIoError, startSkip, 1)),
                      Check = (Action<Exception>)(e => AssertCall(e, ResultCode.IoError, "ORV31T_Start")), Stops = 0 },
            };
            // A fresh open for each: a failed read leaves its reply behind, and an open purges it.
            foreach (var fault in faults)
            {
                using (Instrument instrument = Instrument.Open())
                {
                    Sim.ClearLog();
                    var kept = new List<Capture>();
                    Exception error = Assert.Throws<Exception>(() => {
                        foreach (Capture capture in instrument.Captures(0, 100, 1000, TimeSpan.FromMilliseconds(300), n: 5))
                        {
                            kept.Add(capture);
                            // The second recording is running now; the fault hits after it.
                            if (kept.Count == 1) fault.Inject();
                        }
                    }, fault.Name);
                    fault.Check(error);
                    Sim.ReleaseRegister(device, WritePointerRegister);
                    Assert.Equal(fault.Name == "start fails" ? 2 : 1, kept.Count, fault.Name + ": captures kept");
                    Assert.Equal(fault.Stops, Sim.StopFrames(), fault.Name + ": stop frames");
                    Assert.Equal(0, Sim.State(device).Recording, fault.Name + ": not recording");
                }
            }
        }

        // Writes from the hand-over of capture 0 to the start of capture 2,
        // that one excluded: the start is the last write before a hand-over.
        private static int WritesUntilThirdStart()
        {
            using (Instrument instrument = Instrument.Open())
            {
                int writes = 0;
                foreach (Capture capture in instrument.Captures(0, 100, 1000, Patience, n: 3))
                {
                    if (capture.Sequence == 1) Sim.ClearLog();
                    if (capture.Sequence == 2) writes = Sim.Logged(SimCall.Write);
                }
                return writes - 1;
            }
        }

        private static void AssertCall(Exception error, ResultCode code, string function)
        {
            var call = error as Orv31tException;
            Assert.True(call != null, "Orv31tException: " + error);
            Assert.Equal(code, call.Code, "code");
            Assert.Equal(function, call.Function, "function");
        }

        private static void Async()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument plain = Instrument.Open())
            {
                Assert.Throws<InvalidOperationException>(() => plain.RecordAsync(0, 100, 10, Patience), "not on its own thread");
            }
            Sim.ClearLog();
            ulong caller = Sim.ThreadTag();
            Instrument instrument = Instrument.OpenOnOwnThread(1001);
            try
            {
                Task<Capture> first = instrument.RecordAsync(0, 100, 3000, Patience);
                Task<Capture> second = instrument.RecordAsync(0, 100, 2000, 0, 2.5, 1, Patience);
                Assert.Equal(3000, first.Result.Length, "first recording");
                Assert.Equal(2000, second.Result.Count, "second recording, queued behind the first");
                var threads = Sim.ThreadsByDevice()[device];
                Assert.Equal(1, threads.Count, "threads that drove the instrument, its open included");
                ulong own = new List<ulong>(threads)[0];
                Assert.True(own != caller, "the caller's thread made no call");

                // Continuations never run on the instrument's thread.
                ulong continuation = instrument.RecordAsync(0, 100, 10, Patience)
                                         .ContinueWith(t => Sim.ThreadTag(), TaskContinuationOptions.ExecuteSynchronously)
                                         .Result;
                Assert.True(continuation != own, "a continuation ran on the instrument's thread");

                Assert.Fails(ResultCode.InvalidHandle, "ORV31T_Start", () => instrument.Start(0, 100, 10),
                             "a call from the caller's thread");
                Assert.Fails(ResultCode.InvalidParameter, "ORV31T_Start", () => instrument.RecordAsync(0, 5, 10, Patience),
                             "refused at the call");

                // Cancelled while waiting for a trigger that never comes; then
                // one already cancelled never starts.
                Sim.ClearLog();
                using (var cancellation = new CancellationTokenSource())
                {
                    Task<Capture> waiting = instrument.RecordAsync(0, 100, 1000, 0, 9.0, 1, Patience,
                                                                   cancellation: cancellation.Token);
                    CancelOnceRecording(device, cancellation);
                    Assert.Throws<AggregateException>(() => waiting.Wait(), "cancelled recording");
                    Assert.True(waiting.IsCanceled, "the task is cancelled: " + waiting.Status);
                    Assert.Equal(1, Sim.StopFrames(), "the instrument was stopped");
                    foreach (ulong thread in Sim.ThreadsByDevice()[device]) Assert.True(thread != caller, "caller's thread");
                    Sim.ClearLog();
                    Task<Capture> late = instrument.RecordAsync(0, 100, 10, Patience, cancellation: cancellation.Token);
                    Assert.Throws<AggregateException>(() => late.Wait(), "already cancelled");
                    Assert.True(late.IsCanceled && Sim.DeviceTraffic() == 0, "nothing sent for a cancelled request");
                }
            }
            finally
            {
                instrument.Dispose();
            }
            Assert.True(instrument.IsClosed, "disposed from the caller's thread");
            Assert.Fails(ResultCode.InvalidHandle, "ORV31T_Start", () => instrument.RecordAsync(0, 100, 10, Patience),
                         "after Dispose");
        }

        private static void SeveralInstruments()
        {
            int large = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            int small = Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            ulong caller = Sim.ThreadTag();
            Capture[][] captures = Instrument.RecordAll(new[] { 1002, 1001 }, 0, 100, 3000, Patience, n: 3);
            Assert.Equal(2, captures.Length, "instruments");
            for (int i = 0; i < 2; ++i)
            {
                Assert.Equal(3, captures[i].Length, "captures of instrument " + i);
                for (int k = 0; k < 3; ++k)
                {
                    Assert.Equal((int?)(i == 0 ? 1002 : 1001), captures[i][k].Serial, "serial, in the order asked");
                    Assert.Equal((long?)(k + 1), captures[i][k].Sequence, "sequence");
                    Assert.Equal(i == 0 ? 1 : 0, captures[i][k].DeviceType, "device type");
                }
            }
            var threads = Sim.ThreadsByDevice();
            Assert.True(threads[large].Count == 1 && threads[small].Count == 1, "one thread per instrument");
            ulong largeThread = new List<ulong>(threads[large])[0], smallThread = new List<ulong>(threads[small])[0];
            Assert.True(largeThread != smallThread, "different threads");
            Assert.True(largeThread != caller && smallThread != caller, "none on the caller's thread");

            // One instrument cannot be opened: the other is released from the
            // line-up and stopped, and only the real error is reported.
            var error = Assert.Throws<RecordAllException>(
                () => Instrument.RecordAll(new[] { 1001, 4242 }, 0, 100, 1000, Patience, n: 2), "an absent instrument");
            Assert.Equal(1, error.InnerExceptions.Count, "errors reported");
            AssertCall(error.Errors[1], ResultCode.DeviceNotFound, "ORV31T_OpenBySerialNumber");
            Assert.True(error.Errors[0] == null && error.Captures[0].Length == 0, "the other stopped before recording");

            // A fault mid-series: the finished captures are kept.
            Sim.FailCallAfter(SimCall.Read, FtIoError, 20, 1);
            error = Assert.Throws<RecordAllException>(
                () => Instrument.RecordAll(new[] { 1001, 1002 }, 0, 100, 1000, Patience, n: 10), "a failing read");
            Assert.Equal(1, error.InnerExceptions.Count, "errors reported");
            Assert.Equal(ResultCode.IoError, ((Orv31tException)error.InnerExceptions[0]).Code, "the injected fault");
            int kept = error.Captures[0].Length + error.Captures[1].Length;
            Assert.True(kept > 0 && kept < 20, "captures kept: " + kept);
            Assert.True(Sim.State(large).Recording == 0 && Sim.State(small).Recording == 0, "both stopped");

            Assert.Throws<ArgumentException>(() => Instrument.RecordAll(new[] { 1001, 1001 }, 0, 100, 10, Patience),
                                             "the same instrument twice");
        }

        private static int Count(IEnumerable<Capture> captures)
        {
            int count = 0;
            foreach (Capture capture in captures) ++count;
            return count;
        }
    }
}
