// Captures per second of Instrument.Captures against a loop of plain Record
// calls and against the library's bare calls (start, one poll, read into a
// reused array: the simulator's own time), at 4,096 and 2,097,152 samples,
// and the cost per capture of RecordAsync over Record. The simulator runs
// without real time and completes a recording at its first poll, so the
// figures are the host's overhead alone. Each figure is the best of a few
// runs. Not a test: it times, and asserts nothing.
//
// Build and run from the top of the tree, after `make dotnet`:
//   mcs -nologo -warnaserror+ -warn:4 -optimize+ -r:build/dotnet/ORV31T.Net.dll \
//       -out:build/dotnet/SeriesBench.exe bench/dotnet/SeriesBench.cs
//   MONO_PATH=build/dotnet LD_LIBRARY_PATH=build/native/bin mono build/dotnet/SeriesBench.exe
using System;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Threading;
using Orv31t;

internal static class SeriesBench
{
    private const int Runs = 7;
    private static readonly TimeSpan Patience = TimeSpan.FromSeconds(60);

    [DllImport("ftd2xx", CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_Reset")]
    private static extern void SimReset();

    [DllImport("ftd2xx", CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_AttachInstrument")]
    private static extern int SimAttachInstrument(string serial, byte deviceType, double point1Value,
                                                  ushort point1Code, double point2Value, ushort point2Code);

    [DllImport("ftd2xx", CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_SetSamplesPerRead")]
    private static extern void SimSetSamplesPerRead(int device, uint samples);

    private static int Main()
    {
        SimReset();
        SimSetSamplesPerRead(SimAttachInstrument("1001", 0, -10.0, 0, 10.0, 65535), 0);
        Console.WriteLine("{0,9} {1,12} {2,12} {3,12} {4,14} {5,14}", "samples", "series/s", "Record/s", "bare/s",
                          "series/Record", "series/bare");
        using (Instrument instrument = Instrument.OpenBySerialNumber(1001))
        {
            foreach (int samples in new[] { 4096, 2097152 })
            {
                int n = samples == 4096 ? 500 : 8;
                double series = Best(n, () => {
                    foreach (Capture capture in instrument.Captures(0, 100, samples, Patience, n: n)) GC.KeepAlive(capture);
                });
                double plain = Best(n, () => {
                    for (int i = 0; i < n; ++i) GC.KeepAlive(instrument.Record(0, 100, samples, Patience));
                });
                var values = new double[samples];
                double bare = Best(n, () => {
                    for (int i = 0; i < n; ++i) Bare(instrument.Handle, samples, values);
                });
                Console.WriteLine("{0,9} {1,12:F1} {2,12:F1} {3,12:F1} {4,14:F3} {5,14:F3}", samples, series, plain, bare,
                                  series / plain, series / bare);
            }
        }

        // RecordAsync awaited one after another against Record, both at 4,096 samples.
        const int asyncN = 500;
        double sync, async;
        using (Instrument own = Instrument.OpenOnOwnThread(1001))
        {
            async = Best(asyncN, () => {
                for (int i = 0; i < asyncN; ++i) GC.KeepAlive(own.RecordAsync(0, 100, 4096, Patience).Result);
            });
        }
        using (Instrument instrument = Instrument.OpenBySerialNumber(1001))
        {
            sync = Best(asyncN, () => {
                for (int i = 0; i < asyncN; ++i) GC.KeepAlive(instrument.Record(0, 100, 4096, Patience));
            });
        }
        Console.WriteLine("RecordAsync at 4096 samples: {0:F1}/s against Record {1:F1}/s: {2:F1} µs more per capture",
                          async, sync, (1.0 / async - 1.0 / sync) * 1e6);
        return 0;
    }

    // Start, one poll, and the read into a reused array, straight through the library.
    private static void Bare(byte handle, int samples, double[] values)
    {
        Native.ORV31T_Start(handle, 0, 100, samples);
        uint written;
        do
        {
            Native.ORV31T_GetMemoryWriteCount(handle, out written);
        } while (written < samples);
        Native.ORV31T_ReadMemory(handle, values, 0, samples);
    }

    // Captures per second, the best of Runs runs of n captures.
    private static double Best(int n, Action run)
    {
        double best = 0;
        for (int r = 0; r < Runs; ++r)
        {
            var clock = Stopwatch.StartNew();
            run();
            best = Math.Max(best, n / clock.Elapsed.TotalSeconds);
        }
        return best;
    }
}
