// Recordings compared bit for bit with those of the C interface, waiting for
// a recording, and the errors of both layers with their result codes.
using System;
using System.Diagnostics;
using System.IO;

namespace Orv31t.Tests
{
    internal static class RecordingTests
    {
        private const byte StatusRegister = 0x41;
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);

        private static string dataFolder;
        private static string capiRecord;

        public static void Register(Runner runner, string root, string capiRecordPath)
        {
            dataFolder = Path.Combine(root, "dotnet/tests");
            capiRecord = capiRecordPath;
            runner.Add("untriggered recording equals the C interface's", () => SameAsC("sine.ini", false, 0, 100, 3000, 0, 0.0, 0));
            runner.Add("triggered recording equals the C interface's", () => SameAsC("sine.ini", true, 0, 100, 5000, 0, 2.5, 1));
            runner.Add("wrapped triggered recording equals the C interface's",
                       () => SameAsC("wrapped.ini", true, 0, 40, 0x80000 - 100, 5, 0.0, 1000));
            runner.Add("Read into the caller's array", ReadIntoArray);
            runner.Add("WaitUntilDone follows the write count, whatever status bit 0 says", WaitFollowsWriteCount);
            runner.Add("WaitUntilDone: time-out and cancellation, with and without a stop; nothing to wait for", WaitLimits);
            runner.Add("bad handle: code from both layers", BadHandle);
            runner.Add("count out of range: code from both layers, nothing sent", CountOutOfRange);
            runner.Add("fault during readout: code from both layers, array untouched", ReadoutFaults);
        }

        private static void SameAsC(string config, bool triggered, int clockMode, int interval, int count, int kind,
                                    double level, int setting)
        {
            string path = Path.Combine(dataFolder, config);
            Assert.Equal(0, Sim.LoadConfig(path), "simulator configuration " + config);
            Capture recording;
            using (Instrument instrument = Instrument.Open())
            {
                recording = triggered
                                ? instrument.Record(clockMode, interval, count, kind, level, setting, Patience)
                                : instrument.Record(clockMode, interval, count, Patience);
            }

            string arguments = triggered
                                   ? string.Format(System.Globalization.CultureInfo.InvariantCulture,
                                                   "triggered {0} {1} {2} {3} {4:R} {5}", clockMode, interval, count,
                                                   kind, level, setting)
                                   : string.Format("untriggered {0} {1} {2}", clockMode, interval, count);
            int cTrigger;
            double[] cValues = CRecording(path, arguments, out cTrigger);

            Assert.Equal(triggered ? (int?)cTrigger : null, recording.TriggerIndex, "trigger index");
            Assert.SameBits(cValues, recording.Values, "values");
            if (triggered)
            {
                Assert.True(recording.TriggerIndex > 0, "the trigger index is that of a real trigger");
                Assert.True(recording.Values.Length >= count + (config == "wrapped.ini" ? 0 : recording.TriggerIndex.Value),
                            "the whole recording is read");
            }
            else
            {
                Assert.Equal(count, recording.Values.Length, "values of an untriggered recording");
            }
        }

        // Runs capi_record against the same configuration; returns its values.
        private static double[] CRecording(string config, string arguments, out int triggerIndex)
        {
            string output = Path.GetTempFileName();
            try
            {
                var start = new ProcessStartInfo(capiRecord, "\"" + output + "\" " + arguments);
                start.UseShellExecute = false;
                start.EnvironmentVariables["ORV31T_SIM_CONFIG"] = config;
                using (Process process = Process.Start(start))
                {
                    process.WaitForExit();
                    Assert.Equal(0, process.ExitCode, "capi_record " + arguments);
                }
                using (var reader = new BinaryReader(File.OpenRead(output)))
                {
                    triggerIndex = reader.ReadInt32();
                    var values = new double[reader.ReadInt32()];
                    for (int i = 0; i < values.Length; ++i) values[i] = reader.ReadDouble();
                    Assert.Equal(reader.BaseStream.Length, reader.BaseStream.Position, "capi_record output size");
                    return values;
                }
            }
            finally
            {
                File.Delete(output);
            }
        }

        private static void ReadIntoArray()
        {
            Assert.Equal(0, Sim.LoadConfig(Path.Combine(dataFolder, "sine.ini")), "simulator configuration");
            using (Instrument instrument = Instrument.Open())
            {
                double[] whole = instrument.Record(0, 100, 2000, Patience).Values;
                var values = new double[600];
                for (int i = 0; i < values.Length; ++i) values[i] = -1.0;
                instrument.Read(1500, 500, values);
                var expected = new double[600];
                Array.Copy(whole, 1500, expected, 0, 500);
                for (int i = 500; i < expected.Length; ++i) expected[i] = -1.0;
                Assert.SameBits(expected, values, "500 values from 1500, the rest untouched");

                Sim.ClearLog();
                var error = Assert.Throws<ArgumentException>(() => instrument.Read(0, 601, values), "array too short");
                Assert.Equal("values", error.ParamName, "the short argument");
                Assert.Throws<ArgumentNullException>(() => instrument.Read(0, 1, null), "no array");
                Assert.Equal(0, Sim.DeviceTraffic(), "D2XX transfers for refused reads");
            }
        }

        private static void WaitFollowsWriteCount()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.SetSamplesPerRead(device, 100);
            using (Instrument instrument = Instrument.Open())
            {
                // Status register forced: bit 0 set for ever, or clear from the start.
                foreach (uint forced in new[] { 0x01u, 0x00u })
                {
                    Sim.ForceRegister(device, StatusRegister, forced);
                    instrument.Start(0, 100, 3000);
                    instrument.WaitUntilDone(forced == 0 ? System.Threading.Timeout.InfiniteTimeSpan : Patience,
                                             TimeSpan.Zero);
                    SimInstrumentState state = Sim.State(device);
                    Assert.Equal(0, state.Recording, "untriggered, status 0x" + forced.ToString("X2") + ": complete");
                    Assert.Equal(3000u, state.Written, "untriggered: samples written");
                }

                // Trigger valid and bit 0 forced on from the start: only the
                // write count past the trigger index ends the wait.
                Sim.ForceRegister(device, StatusRegister, 0x09);
                instrument.TriggerStart(0, 100, 2500, 0, 2.5, 1);
                instrument.WaitUntilDone(Patience, TimeSpan.Zero);
                SimInstrumentState triggered = Sim.State(device);
                Assert.Equal(0, triggered.Recording, "triggered: complete");
                Assert.Equal(1, triggered.Triggered, "triggered: fired");
                Assert.Equal(instrument.TriggerIndex() + 2500, instrument.WriteCount(), "triggered: write count");
                Sim.ReleaseRegister(device, StatusRegister);
            }
        }

        private static void WaitLimits()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                Assert.Throws<InvalidOperationException>(() => instrument.WaitUntilDone(Patience), "nothing started");

                // The default signal stays within ±5: a level of 9 is never crossed.
                instrument.TriggerStart(0, 100, 1000, 0, 9.0, 1);
                var clock = Stopwatch.StartNew();
                var error = Assert.Throws<TimeoutException>(
                    () => instrument.WaitUntilDone(TimeSpan.FromMilliseconds(150), stopOnTimeout: false),
                    "a trigger that never comes");
                Assert.True(clock.ElapsedMilliseconds >= 150, "waited the whole time-out");
                Assert.Equal(1, Sim.State(device).Recording, "stopOnTimeout false leaves the recording running");
                Assert.True(error.Message.Contains("trigger not reached; 0 of 1000 samples); it was not stopped"),
                            "message: " + error.Message);

                // By default a time-out stops the instrument, as orv31t does.
                error = Assert.Throws<TimeoutException>(() => instrument.WaitUntilDone(TimeSpan.FromMilliseconds(50)),
                                                        "the same, stopping");
                Assert.Equal(0, Sim.State(device).Recording, "stopped by the time-out");
                Assert.True(error.Message.EndsWith("; stopped"), "message: " + error.Message);
                Assert.Throws<InvalidOperationException>(() => instrument.WaitUntilDone(Patience),
                                                         "nothing to wait for after the stop");

                // A cancelled wait stops the instrument too, unless told not to;
                // the cancellation may come from any thread.
                instrument.TriggerStart(0, 100, 1000, 0, 9.0, 1);
                using (var cancellation = new System.Threading.CancellationTokenSource())
                {
                    cancellation.CancelAfter(100);
                    clock.Restart();
                    Assert.Throws<OperationCanceledException>(
                        () => instrument.WaitUntilDone(Patience, stopOnTimeout: false, cancellation: cancellation.Token),
                        "a cancelled wait");
                    Assert.True(clock.Elapsed < Patience, "ended by the cancellation");
                    Assert.Equal(1, Sim.State(device).Recording, "stopOnTimeout false: still running");
                    Assert.Throws<OperationCanceledException>(
                        () => instrument.Record(0, 100, 1000, 0, 9.0, 1, Patience, cancellation: cancellation.Token),
                        "a cancelled recording");
                    Assert.Equal(0, Sim.State(device).Recording, "stopped by the cancellation");
                }

                instrument.TriggerStart(0, 100, 1000, 0, 9.0, 1);
                Assert.Throws<ArgumentOutOfRangeException>(
                    () => instrument.WaitUntilDone(Patience, TimeSpan.FromMilliseconds(-1)), "negative pause");
                Assert.Throws<ArgumentOutOfRangeException>(
                    () => instrument.WaitUntilDone(TimeSpan.FromMilliseconds(-2)), "negative time-out");

                instrument.Stop();
                Assert.Throws<InvalidOperationException>(() => instrument.WaitUntilDone(Patience), "after Stop");
            }
        }

        private static void BadHandle()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            var values = Sentinels(10);
            Assert.Equal(ResultCode.InvalidHandle, Native.ORV31T_Stop(200), "Native: handle 200");
            Assert.Equal(ResultCode.InvalidHandle, Native.ORV31T_ReadMemory(0, values, 0, 10),
                         "Native: handle 0, nothing open");
            Assert.SameBits(Sentinels(10), values, "Native: array untouched");
            uint written = 7;
            Assert.Equal(ResultCode.InvalidHandle, Native.ORV31T_GetMemoryWriteCount(127, out written),
                         "Native: handle 127, nothing open");
            Assert.Equal(7u, written, "Native: out parameter untouched");

            // The library's own answer, through the Instrument: its handle closed
            // behind its back.
            Instrument instrument = Instrument.Open();
            Assert.Equal(ResultCode.Ok, Native.ORV31T_Close(instrument.Handle), "Native close");
            Sim.ClearLog();
            Assert.Fails(ResultCode.InvalidHandle, "ORV31T_ReadMemory", () => instrument.Read(0, 10),
                         "Read with a closed handle");
            Assert.Fails(ResultCode.InvalidHandle, "ORV31T_Start", () => instrument.Start(0, 100, 10),
                         "Start with a closed handle");
            Assert.Fails(ResultCode.InvalidHandle, "ORV31T_Close", () => instrument.Dispose(),
                         "Dispose with a closed handle");
            Assert.True(instrument.IsClosed, "closed all the same");
            Assert.Equal(0UL, Sim.LogSize().ToUInt64(), "D2XX calls with a closed handle");
        }

        private static void CountOutOfRange()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            using (Instrument large = Instrument.OpenBySerialNumber(1001))
            using (Instrument small = Instrument.OpenBySerialNumber(1002))
            {
                Sim.ClearLog();
                byte handle = large.Handle;
                var values = Sentinels(4);
                Assert.Equal(ResultCode.InvalidParameter, Native.ORV31T_Start(handle, 0, 100, 0), "Native: count 0");
                Assert.Equal(ResultCode.InvalidParameter, Native.ORV31T_Start(handle, 0, 100, 0x200001),
                             "Native: count above the memory");
                Assert.Equal(ResultCode.InvalidParameter, Native.ORV31T_ReadMemory(handle, values, 0, 0),
                             "Native: read count 0");
                Assert.Equal(ResultCode.InvalidParameter, Native.ORV31T_ReadMemory(handle, values, 0, -4),
                             "Native: read count -4");
                Assert.SameBits(Sentinels(4), values, "Native: array untouched");

                var cases = new[] {
                    new { Function = "ORV31T_Start", Call = (Action)(() => large.Start(0, 100, 0x200001)) },
                    new { Function = "ORV31T_Start", Call = (Action)(() => small.Start(0, 100, 0x80001)) },
                    new { Function = "ORV31T_TriggerStart",
                          Call = (Action)(() => large.TriggerStart(0, 100, 0, 0, 0.0, 1)) },
                    new { Function = "ORV31T_ReadMemory", Call = (Action)(() => large.Read(0, 0)) },
                    new { Function = "ORV31T_ReadMemory", Call = (Action)(() => large.Read(0, -1)) },
                    new { Function = "ORV31T_ReadMemory", Call = (Action)(() => large.Read(0, 0x200001)) },
                    new { Function = "ORV31T_ReadMemory", Call = (Action)(() => small.Read(0, 0x80001)) },
                    new { Function = "ORV31T_ReadMemory", Call = (Action)(() => small.Read(0, 0, values)) },
                };
                foreach (var c in cases)
                {
                    Assert.Fails(ResultCode.InvalidParameter, c.Function, c.Call, "count out of range");
                }
                Assert.SameBits(Sentinels(4), values, "array untouched");
                Assert.Equal(0, Sim.DeviceTraffic(), "D2XX transfers of refused calls");
            }
        }

        private static void ReadoutFaults()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.SetSamplesPerRead(device, 0);
            const int count = 1000;
            double[] good;
            using (Instrument instrument = Instrument.Open())
            {
                good = instrument.Record(0, 100, count, Patience).Values;
            }

            // Each readout reads two registers, then the samples in one read.
            var faults = new[] {
                new { Name = "sample read fails with FT_IO_ERROR", Inject = (Action)(() => Sim.FailCallAfter(SimCall.Read, 4, 2, 1)),
                      Code = ResultCode.IoError },
                new { Name = "sample read fails with FT_INVALID_HANDLE", Inject = (Action)(() => Sim.FailCallAfter(SimCall.Read, 1, 2, 1)),
                      Code = ResultCode.InvalidHandle },
                new { Name = "sample read fails with FT_INVALID_PARAMETER", Inject = (Action)(() => Sim.FailCallAfter(SimCall.Read, 6, 2, 1)),
                      Code = ResultCode.IoError },
                new { Name = "sample read cut short", Inject = (Action)(() => Sim.LimitReadAfter(2, 100)),
                      Code = ResultCode.TransferIncomplete },
                new { Name = "readout request write fails", Inject = (Action)(() => Sim.FailCallAfter(SimCall.Write, 4, 2, 1)),
                      Code = ResultCode.IoError },
            };
            foreach (var fault in faults)
            {
                // A fresh open for each: a cut-short read leaves reply bytes
                // behind, and an open purges them.
                using (Instrument instrument = Instrument.Open())
                {
                    var values = Sentinels(count);
                    fault.Inject();
                    Assert.Equal(fault.Code, Native.ORV31T_ReadMemory(instrument.Handle, values, 0, count),
                                 "Native: " + fault.Name);
                    Assert.SameBits(Sentinels(count), values, "Native: array untouched, " + fault.Name);
                }
                using (Instrument instrument = Instrument.Open())
                {
                    var values = Sentinels(count);
                    fault.Inject();
                    Assert.Fails(fault.Code, "ORV31T_ReadMemory", () => instrument.Read(0, count, values),
                                 "Instrument: " + fault.Name);
                    Assert.SameBits(Sentinels(count), values, "Instrument: array untouched, " + fault.Name);
                }
                using (Instrument instrument = Instrument.Open())
                {
                    fault.Inject();
                    Assert.Fails(fault.Code, "ORV31T_ReadMemory", () => instrument.Read(0, count),
                                 "Instrument, new array: " + fault.Name);
                }
                using (Instrument instrument = Instrument.Open())
                {
                    Assert.SameBits(good, instrument.Read(0, count), "a read after " + fault.Name);
                }
            }
        }

        private static double[] Sentinels(int count)
        {
            var values = new double[count];
            for (int i = 0; i < count; ++i) values[i] = BitConverter.Int64BitsToDouble(0x7FF8DEAD00000000L + i);
            return values;
        }
    }
}
