// Discovery, opening, closing, threads and the arguments that reach the
// instrument, through the Instrument class and the Native declarations.
using System;
using System.Threading;

namespace Orv31t.Tests
{
    internal static class InstrumentTests
    {
        private const byte StatusRegister = 0x41;

        public static void Register(Runner runner)
        {
            runner.Add("discovery: count and serial numbers", Discovery);
            runner.Add("discovery: driver failure", DiscoveryFailure);
            runner.Add("Open and OpenBySerialNumber reach the right instrument", Opens);
            runner.Add("open failures", OpenFailures);
            runner.Add("Dispose closes; a closed Instrument refuses every call", DisposeCloses);
            runner.Add("a reused handle number is never passed on", ReusedHandleNumber);
            runner.Add("another thread is refused at once", CrossThread);
            runner.Add("status flags under their own names", StatusFlags);
            runner.Add("start arguments reach the instrument", StartArguments);
            runner.Add("8-bit arguments out of range are refused before the call", ByteArguments);
        }

        private static void Discovery()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.Attach("Other device", "77", IntPtr.Zero);
            Sim.AttachInstrument("SN-X", 0, -10.0, 0, 10.0, 65535);
            Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            Assert.Equal(3, Instrument.Count, "Instrument.Count");
            Assert.Equal("1001 1002", string.Join(" ", Array.ConvertAll(Instrument.SerialNumbers(), s => s.ToString())),
                         "SerialNumbers (the unusable serial left out)");

            int serial = -1;
            Assert.Equal(ResultCode.Ok, Native.ORV31T_GetSerialNumber(2, out serial), "Native: serial at index 2");
            Assert.Equal(1002, serial, "Native: serial at index 2");
            serial = -1;
            Assert.Equal(ResultCode.DeviceNotFound, Native.ORV31T_GetSerialNumber(3, out serial),
                         "Native: index past the list");
            Assert.Equal(-1, serial, "Native: serial untouched on failure");
        }

        private static void DiscoveryFailure()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Sim.FailCall(SimCall.ListDevices, 4, 1);
            Assert.Fails(ResultCode.IoError, "ORV31T_GetNumberOfDevices", () => { int n = Instrument.Count; },
                         "Count with a failing driver");
            // Count lists 1 + 2 calls for one instrument; the serial number's own listing then fails.
            Sim.FailCallAfter(SimCall.ListDevices, 3, 3, 1);
            Assert.Fails(ResultCode.DeviceNotOpened, "ORV31T_GetSerialNumber", () => Instrument.SerialNumbers(),
                         "SerialNumbers with a failing driver");
        }

        private static void Opens()
        {
            int first = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            int second = Sim.AttachInstrument("1002", 1, -10.0, 0, 10.0, 65535);
            using (Instrument any = Instrument.Open())
            {
                Assert.Equal(first, Sim.LastDevice(SimCall.OpenEx), "Open reaches the first instrument");
                using (Instrument chosen = Instrument.OpenBySerialNumber(1002))
                {
                    Assert.Equal(second, Sim.LastDevice(SimCall.OpenEx), "OpenBySerialNumber reaches 1002");
                    Assert.Equal((int?)null, any.SerialNumber, "Open: no serial asked for");
                    Assert.Equal((int?)1002, chosen.SerialNumber, "OpenBySerialNumber: serial");
                    Assert.Equal(0, any.DeviceType, "first instrument's type");
                    Assert.Equal(1, chosen.DeviceType, "chosen instrument's type");
                    Assert.Equal((byte)0, any.Handle, "first handle");
                    Assert.Equal((byte)1, chosen.Handle, "second handle");

                    Sim.ClearLog();
                    chosen.Stop();
                    Assert.Equal(second, Sim.LastDevice(SimCall.Write), "Stop reaches the chosen instrument");
                    any.Stop();
                    Assert.Equal(first, Sim.LastDevice(SimCall.Write), "Stop reaches the first instrument");
                }
            }
        }

        private static void OpenFailures()
        {
            Assert.Fails(ResultCode.DeviceNotFound, "ORV31T_Open", () => Instrument.Open(), "Open with none attached");
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Assert.Fails(ResultCode.DeviceNotFound, "ORV31T_OpenBySerialNumber",
                         () => Instrument.OpenBySerialNumber(1003), "OpenBySerialNumber of an absent serial");
            Sim.FailCall(SimCall.EeUaRead, 4, 1);
            Assert.Fails(ResultCode.DeviceNotOpened, "ORV31T_OpenBySerialNumber",
                         () => Instrument.OpenBySerialNumber(1001), "OpenBySerialNumber with a failing EEPROM read");
        }

        private static void DisposeCloses()
        {
            Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Instrument instrument;
            using (instrument = Instrument.Open())
            {
                Assert.Equal(1, Sim.OpenHandleCount(), "open while in use");
                Assert.True(!instrument.IsClosed, "IsClosed while open");
            }
            Assert.Equal(0, Sim.OpenHandleCount(), "closed by Dispose");
            Assert.Equal(1, Sim.Logged(SimCall.Close), "one FT_Close");
            Assert.True(instrument.IsClosed, "IsClosed after Dispose");
            instrument.Dispose(); // a second Dispose does nothing
            Assert.Equal(1, Sim.Logged(SimCall.Close), "still one FT_Close");

            Sim.ClearLog();
            var calls = new Action[] {
                () => instrument.Stop(), () => instrument.Start(0, 100, 10), () => instrument.Status(),
                () => instrument.WriteCount(), () => instrument.TriggerIndex(), () => instrument.Read(0, 10),
                () => { int t = instrument.DeviceType; }, () => { byte h = instrument.Handle; },
            };
            foreach (Action call in calls)
            {
                var error = Assert.Throws<Orv31tException>(call, "call after Dispose");
                Assert.Equal(ResultCode.InvalidHandle, error.Code, "code after Dispose");
                Assert.True(error.Message.Contains("closed"), "message says why: " + error.Message);
            }
            Assert.Equal(0UL, Sim.LogSize().ToUInt64(), "D2XX calls after Dispose");
        }

        private static void ReusedHandleNumber()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            Instrument old = Instrument.Open();
            byte number = old.Handle;
            old.Dispose();
            using (Instrument current = Instrument.Open())
            {
                Assert.Equal(number, current.Handle, "the library hands the lowest free slot out again");
                uint frames = Sim.State(device).FramesReceived;
                Assert.Fails(ResultCode.InvalidHandle, "ORV31T_Stop", () => old.Stop(), "Stop on the old Instrument");
                Assert.Equal(frames, Sim.State(device).FramesReceived, "frames reaching the instrument");
            }
        }

        private static void CrossThread()
        {
            int mine = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            int theirs = Sim.AttachInstrument("1002", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.OpenBySerialNumber(1001))
            {
                Exception failure = null;
                var other = new Thread(() => {
                    try
                    {
                        // The other thread has an instrument of its own in the
                        // slot with the same number: nothing must reach it.
                        using (Instrument own = Instrument.OpenBySerialNumber(1002))
                        {
                            Assert.Equal((byte)0, own.Handle, "the other thread's own slot 0");
                            Sim.ClearLog();
                            var calls = new Action[] {
                                () => instrument.Stop(), () => instrument.Start(0, 100, 10),
                                () => instrument.TriggerStart(0, 100, 10, 4, 0.0, 1), () => instrument.Status(),
                                () => instrument.WriteCount(), () => instrument.TriggerIndex(),
                                () => instrument.Read(0, 10), () => instrument.Read(0, 10, new double[10]),
                                () => { int t = instrument.DeviceType; }, () => instrument.Dispose(),
                                () => instrument.WaitUntilDone(TimeSpan.Zero),
                            };
                            foreach (Action call in calls)
                            {
                                var error = Assert.Throws<Orv31tException>(call, "call from another thread");
                                Assert.Equal(ResultCode.InvalidHandle, error.Code, "code from another thread");
                                Assert.True(error.Message.Contains("belongs to the thread that opened it"),
                                            "message says why: " + error.Message);
                            }
                            Assert.Equal(0, Sim.DeviceTraffic(), "D2XX transfers from the refused calls");
                        }
                    }
                    catch (Exception error)
                    {
                        failure = error;
                    }
                });
                other.Start();
                other.Join();
                if (failure != null) throw failure;
                Assert.Equal(1, Sim.OpenHandleCount(), "still open after the refused Dispose");
                Assert.True(!instrument.IsClosed, "not closed by the other thread");
                instrument.Stop(); // still works on its own thread
                Assert.Equal(mine, Sim.LastDevice(SimCall.Write), "Stop on the owning thread");
                Assert.True(theirs != mine, "two devices");
            }
        }

        private static void StatusFlags()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                var cases = new[] {
                    new { Register = 0x00u, Text = "bit0 0, triggerValid 0, bit6 0, bit7 0" },
                    new { Register = 0x01u, Text = "bit0 1, triggerValid 0, bit6 0, bit7 0" },
                    new { Register = 0x08u, Text = "bit0 0, triggerValid 1, bit6 0, bit7 0" },
                    new { Register = 0x40u, Text = "bit0 0, triggerValid 0, bit6 1, bit7 0" },
                    new { Register = 0x80u, Text = "bit0 0, triggerValid 0, bit6 0, bit7 1" },
                    new { Register = 0xFFu, Text = "bit0 1, triggerValid 1, bit6 1, bit7 1" },
                    new { Register = 0x36u, Text = "bit0 0, triggerValid 0, bit6 0, bit7 0" },
                };
                foreach (var c in cases)
                {
                    Sim.ForceRegister(device, StatusRegister, c.Register);
                    Assert.Equal(c.Text, instrument.Status().ToString(), "status register 0x" + c.Register.ToString("X2"));
                }
                Sim.ReleaseRegister(device, StatusRegister);
            }
        }

        private static void StartArguments()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                instrument.TriggerStart(0, 12345, 4321, 3, 1.25, 65536);
                SimInstrumentState state = Sim.State(device);
                Assert.Equal(12345u, state.Interval, "interval");
                Assert.Equal(4321u, state.Count, "count");
                Assert.Equal(8u + 3u, state.ModeWord & 0xF, "trigger selector of kind 3");
                Assert.Equal(65536u, state.TriggerSetting, "trigger setting");
                Assert.Equal(LevelCode(1.25), state.LevelCode, "level code of 1.25");

                // A level outside the instrument's range wraps round the code
                // range: 18 on a -10..10 instrument stands for -2.
                instrument.TriggerStart(0, 100, 10, 0, 18.0, 1);
                Assert.Equal(LevelCode(18.0), Sim.State(device).LevelCode, "level code of 18");
                Assert.True(Math.Abs((int)LevelCode(18.0) - (int)LevelCode(-2.0)) <= 1, "18 wraps to about -2");
                instrument.Stop();
            }
        }

        // The code the library derives for a level on an instrument calibrated
        // -10 at code 0 and 10 at 65535: truncated toward zero, modulo 65536.
        private static uint LevelCode(double level)
        {
            double slope = ((10.0 - -10.0) * 10000.0) / 65535.0;
            double gain = slope / 10000.0;
            double offset = (10.0 * 10000.0 - slope * 65535.0) / 10000.0;
            double code = Math.Truncate((level - offset) / gain);
            return (uint)((long)code & 0xFFFF);
        }

        private static void ByteArguments()
        {
            int device = Sim.AttachInstrument("1001", 0, -10.0, 0, 10.0, 65535);
            using (Instrument instrument = Instrument.Open())
            {
                Sim.ClearLog();
                var refused = new[] {
                    new { Function = "ORV31T_Start", Call = (Action)(() => instrument.Start(256, 100, 10)) },
                    new { Function = "ORV31T_Start", Call = (Action)(() => instrument.Start(-1, 100, 10)) },
                    new { Function = "ORV31T_TriggerStart",
                          Call = (Action)(() => instrument.TriggerStart(256, 100, 10, 0, 0.0, 1)) },
                    new { Function = "ORV31T_TriggerStart",
                          Call = (Action)(() => instrument.TriggerStart(0, 100, 10, 256, 0.0, 1)) },
                    new { Function = "ORV31T_TriggerStart",
                          Call = (Action)(() => instrument.TriggerStart(0, 100, 10, 0, 0.0, -1)) },
                };
                foreach (var c in refused)
                {
                    Assert.Fails(ResultCode.InvalidParameter, c.Function, c.Call, "argument beyond the C type");
                }
                Assert.Equal(0, Sim.DeviceTraffic(), "D2XX transfers of refused calls");
                Assert.Equal(0u, Sim.State(device).FramesReceived, "frames received");
            }
        }
    }
}
