// The rules every client follows (docs/clients.md): arguments outside the
// opened instrument's limits refused before any call, with the argument, its
// value and the range; the read-back capped at the sample memory; a recording
// returned as a capture with every field of the file header.
using System;
using System.IO;

namespace Orv31t.Tests
{
    internal static class BehaviourTests
    {
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);
        private static string dataFolder;

        public static void Register(Runner runner, string root)
        {
            dataFolder = Path.Combine(root, "dotnet/tests");
            runner.Add("arguments outside the instrument's limits: refused with their range, nothing sent", Refusals);
            runner.Add("arguments the library ignores or accepts reach it", AcceptedEdges);
            runner.Add("a recording that ran round the memory is read back capped at its size", ReadBackCapped);
            runner.Add("Record returns a capture with every header field", RecordedCapture);
            runner.Add("Record with several instruments and Open: serial unknown", SerialUnknown);
        }

        private static void Refusals()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            using (Instrument type0 = Instrument.OpenBySerialNumber(1001))
            using (Instrument type1 = Instrument.OpenBySerialNumber(1002))
            {
                Sim.ClearLog();
                const string start = "ORV31T_Start", triggerStart = "ORV31T_TriggerStart", read = "ORV31T_ReadMemory";
                var cases = new[] {
                    new { Function = start, Call = (Action)(() => type0.Start(0, 5, 100)),
                          Message = "interval 5 is outside 10..2097152, the range of this type-0 instrument" },
                    new { Function = start, Call = (Action)(() => type1.Start(0, 39, 100)),
                          Message = "interval 39 is outside 40..2097152, the range of this type-1 instrument" },
                    new { Function = start, Call = (Action)(() => type0.Start(0, 0x200001, 100)),
                          Message = "interval 2097153 is outside 10..2097152, the range of this type-0 instrument" },
                    new { Function = start, Call = (Action)(() => type0.Start(3, 100, 100)),
                          Message = "clockMode 3 is outside 0..2" },
                    new { Function = start, Call = (Action)(() => type1.Start(0, 100, 0x80001)),
                          Message = "count 524289 is outside 1..524288, the range of this type-1 instrument" },
                    new { Function = start, Call = (Action)(() => type0.Start(1, 100, 0)),
                          Message = "count 0 is outside 1..2097152, the range of this type-0 instrument" },
                    new { Function = triggerStart, Call = (Action)(() => type0.TriggerStart(0, 100, 10, 6, 0.0, 1)),
                          Message = "triggerKind 6 is outside 0..5" },
                    new { Function = triggerStart, Call = (Action)(() => type0.TriggerStart(0, 100, 10, 0, 0.0, 0)),
                          Message = "triggerSetting 0 is outside 1..65536" },
                    new { Function = triggerStart, Call = (Action)(() => type0.TriggerStart(0, 100, 10, 0, 0.0, 65537)),
                          Message = "triggerSetting 65537 is outside 1..65536" },
                    new { Function = triggerStart, Call = (Action)(() => type0.TriggerStart(0, 100, 10, 0, double.NaN, 1)),
                          Message = "triggerLevel NaN is not a finite number" },
                    new { Function = triggerStart,
                          Call = (Action)(() => type0.TriggerStart(0, 100, 10, 4, double.NegativeInfinity, 1)),
                          Message = "triggerLevel -Infinity is not a finite number" },
                    new { Function = triggerStart, Call = (Action)(() => type1.TriggerStart(0, 20, 10, 0, 0.0, 1)),
                          Message = "interval 20 is outside 40..2097152, the range of this type-1 instrument" },
                    new { Function = read, Call = (Action)(() => type1.Read(0x80000, 1)),
                          Message = "start 524288 is outside 0..524287, the range of this type-1 instrument" },
                    new { Function = read, Call = (Action)(() => type1.Read(0, 0x80001, new double[0x80001])),
                          Message = "count 524289 is outside 1..524288, the range of this type-1 instrument" },
                    new { Function = start, Call = (Action)(() => type0.Record(0, 5, 100, Patience)),
                          Message = "interval 5 is outside 10..2097152, the range of this type-0 instrument" },
                    new { Function = triggerStart,
                          Call = (Action)(() => type0.Record(0, 100, 100, 0, double.PositiveInfinity, 1, Patience)),
                          Message = "triggerLevel Infinity is not a finite number" },
                };
                foreach (var c in cases)
                {
                    var error = Assert.Fails(ResultCode.InvalidParameter, c.Function, c.Call, c.Message);
                    Assert.True(!error.Called, c.Message + ": refused, not called");
                    Assert.True(error.Message.StartsWith(c.Message + " ("), "message: " + error.Message);
                }

                // Settings that a capture cannot hold are refused before the recording starts.
                Assert.Throws<ArgumentException>(() => type0.Record(0, 100, 10, Patience, samplePeriod: double.NaN),
                                                 "a NaN sample period");
                Assert.Throws<ArgumentException>(() => type0.Record(0, 100, 10, Patience, samplePeriod: 0.0),
                                                 "a sample period of 0");
                foreach (string unit in new[] { "V\nx", "", " V", "V ", "none", "µV", "V\u007f" })
                {
                    var error = Assert.Throws<ArgumentException>(
                        () => type0.Record(0, 100, 10, 0, 1.0, 1, Patience, unit: unit), "unit \"" + unit + "\"");
                    Assert.Equal("unit", error.ParamName, "the argument named");
                }
                Assert.Equal(0UL, Sim.LogSize().ToUInt64(), "D2XX calls of refused calls");
            }

            // Record after Open asks the driver which instrument it has, but
            // only once the arguments have passed.
            using (Instrument first = Instrument.Open())
            {
                Sim.ClearLog();
                Assert.Fails(ResultCode.InvalidParameter, "ORV31T_TriggerStart",
                             () => first.Record(0, 100, 100, 0, double.NaN, 1, Patience), "Record after Open");
                Assert.Equal(0UL, Sim.LogSize().ToUInt64(), "D2XX calls of a refused Record after Open");
            }
        }

        // The checks refuse only what the library refuses: an interval is
        // ignored in clock modes 1 and 2, and the edges of each range pass.
        private static void AcceptedEdges()
        {
            int device = Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                instrument.Start(1, 5, 0x80000);
                Assert.Equal(0x80000u, Sim.State(device).Count, "clock mode 1 with interval 5");
                instrument.Start(0, 40, 1);
                Assert.Equal(40u, Sim.State(device).Interval, "the smallest interval of type 1");
                instrument.TriggerStart(2, 0, 1, 5, double.MaxValue, 65536);
                Assert.Equal(65536u, Sim.State(device).TriggerSetting, "the largest setting");
                instrument.Stop();
                Assert.Equal(10, instrument.Read(0x80000 - 10, 10).Length, "the last ten samples of the memory");
            }
        }

        // The registers of a type-1 instrument (0x80000 samples) made to
        // report a triggered recording whose write count passes the memory
        // size: trigger at 5, write pointer one short of a whole turn past it.
        // The read stops at the memory size, as orv31t and Python read it (the
        // library refuses a longer read).
        private static void ReadBackCapped()
        {
            const byte status = 0x41, writePointer = 0x48, triggerAddress = 0x4C;
            const int memory = 0x80000;
            int device = Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                Sim.ForceRegister(device, status, 0x08);                   // trigger valid
                Sim.ForceRegister(device, triggerAddress, 5u | 1u << 22); // at 5, fired
                Sim.ForceRegister(device, writePointer, 4);
                Capture capture = instrument.Record(0, 40, memory - 10, 0, 0.0, 1, Patience);
                Assert.Equal(memory + 4, instrument.WriteCount(), "the write count passes the memory size");
                Assert.Equal(memory, capture.Length, "samples read back");
                Assert.Equal((int?)5, capture.TriggerIndex, "trigger index");

                // The same without a trigger: the write pointer register past the memory.
                Sim.ReleaseRegister(device, status);
                Sim.ReleaseRegister(device, triggerAddress);
                Sim.ForceRegister(device, writePointer, memory + 0x10000);
                capture = instrument.Record(0, 40, 100, Patience);
                Assert.Equal(memory, capture.Length, "untriggered samples read back");
                Sim.ReleaseRegister(device, writePointer);
            }
        }

        private static void RecordedCapture()
        {
            Assert.Equal(0, Sim.LoadConfig(Path.Combine(dataFolder, "sine.ini")), "simulator configuration");
            using (Instrument instrument = Instrument.Open())
            {
                DateTime before = DateTime.UtcNow.AddSeconds(-1);
                Capture capture = instrument.Record(0, 100, 3000, 0, 2.5, 7, Patience, samplePeriod: 2.5e-7,
                                                    unit: "mV");
                DateTime after = DateTime.UtcNow;
                int trigger = instrument.TriggerIndex();
                Assert.Equal((int?)5001, capture.Serial, "serial of the only instrument");
                Assert.Equal(0, capture.DeviceType, "device type");
                Assert.Equal(0, capture.ClockMode, "clock mode");
                Assert.Equal(100, capture.Interval, "interval");
                Assert.Equal(3000, capture.Count, "count");
                Assert.Equal((int?)0, capture.TriggerKind, "trigger kind");
                Assert.Equal((double?)2.5, capture.TriggerLevel, "trigger level");
                Assert.Equal((int?)7, capture.TriggerSetting, "trigger setting");
                Assert.Equal((int?)trigger, capture.TriggerIndex, "trigger index");
                Assert.Equal((double?)2.5e-7, capture.SamplePeriod, "sample period");
                Assert.Equal("mV", capture.Unit, "unit");
                Assert.True(capture.RecordedUtc >= before && capture.RecordedUtc <= after, "recorded " + capture.RecordedUtc);
                Assert.Equal(0L, capture.RecordedUtc.Ticks % TimeSpan.TicksPerSecond, "to the second");
                Assert.Equal("1.0.0", capture.LibraryVersion, "library version");
                Assert.Equal("ORV31T.Net 1.0.0", capture.Writer, "writer");
                Assert.Equal(trigger + 3000, capture.Length, "samples");
                Assert.Equal(0, capture.FromTrigger[trigger], "from_trigger at the trigger");
                Assert.Equal(-trigger, capture.FromTrigger[0], "from_trigger of the first sample");
                Assert.Equal(capture.Length - 1, capture.Indexes[capture.Length - 1], "last index");
                Assert.Equal(BitConverter.DoubleToInt64Bits(1234 * 2.5e-7), BitConverter.DoubleToInt64Bits(capture.Times[1234]),
                             "time of sample 1234");

                string fields = string.Join("|", Array.ConvertAll(new System.Collections.Generic.List<
                    System.Collections.Generic.KeyValuePair<string, string>>(capture.Fields()).ToArray(),
                                                                   f => f.Key + "=" + f.Value));
                string expected = "serial=5001|device_type=0|clock_mode=0|interval=100|count=3000|trigger_kind=0|" +
                                  "trigger_level=2.5|trigger_setting=7|trigger_index=" + trigger +
                                  "|sample_period=2.5e-07|unit=mV|recorded_utc=" +
                                  capture.RecordedUtc.ToString("yyyy-MM-ddTHH:mm:ssZ") +
                                  "|library_version=1.0.0|writer=ORV31T.Net 1.0.0";
                Assert.Equal(expected, fields, "header fields");

                // Kinds 4 and 5 do not use the level, and no unit or period was given.
                capture = instrument.Record(0, 100, 100, 4, 2.5, 1, Patience);
                Assert.Equal((double?)null, capture.TriggerLevel, "level of kind 4");
                Assert.True(capture.Times == null && capture.Unit == null && capture.SamplePeriod == null,
                            "no times, unit or period");
                capture = instrument.Record(0, 100, 100, Patience);
                Assert.True(!capture.Triggered && capture.FromTrigger == null && capture.TriggerIndex == null &&
                                capture.TriggerKind == null && capture.TriggerSetting == null,
                            "untriggered");
                Assert.Equal(100, capture.Length, "untriggered samples");
            }
        }

        private static void SerialUnknown()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.AttachInstrument("1002", 0, -10.0, 0, 10.0, 65535);
            using (Instrument any = Instrument.Open())
            {
                Assert.Equal((int?)null, any.Record(0, 100, 10, Patience).Serial, "Open among two: which is unknown");
            }
            using (Instrument chosen = Instrument.OpenBySerialNumber(1002))
            {
                Assert.Equal((int?)1002, chosen.Record(0, 100, 10, Patience).Serial, "opened by serial");
            }
        }
    }
}
