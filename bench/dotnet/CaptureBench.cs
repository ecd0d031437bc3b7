// Capture.Load and Capture.WriteCsv on a full-memory capture (2,097,152
// samples), with and without the time column, against their peers measured
// in the same run: `orv31t convert` (the C++ reader and writer together) for
// Load, numpy.savetxt(fmt="%.17g") of the same columns for WriteCsv. Each
// time is the best of a few runs. Not a test: it times, and asserts nothing.
//
// Build and run from the top of the tree, after `make dotnet`:
//   mcs -nologo -warnaserror+ -warn:4 -optimize+ -r:build/dotnet/ORV31T.Net.dll \
//       -out:build/dotnet/CaptureBench.exe bench/dotnet/CaptureBench.cs
//   MONO_PATH=build/dotnet LD_LIBRARY_PATH=build/native/bin mono build/dotnet/CaptureBench.exe \
//       build/native/bin/orv31t examples/sim/demo.ini /tmp/capture-bench [python3]
// The last argument is the Python with numpy (default /usr/bin/python3). The
// folder is made if needed and holds the captures (about 140 MB) afterwards.
using System;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using Orv31t;

internal static class CaptureBench
{
    private const int Samples = 2097152;
    private const int Runs = 3;

    private static int Main(string[] args)
    {
        if (args.Length < 3)
        {
            Console.Error.WriteLine("usage: CaptureBench.exe ORV31T SIM_INI FOLDER [PYTHON]");
            return 2;
        }
        string orv31t = Path.GetFullPath(args[0]), ini = Path.GetFullPath(args[1]), folder = Path.GetFullPath(args[2]);
        string python = args.Length > 3 ? args[3] : "/usr/bin/python3";
        Directory.CreateDirectory(folder);
        Console.WriteLine("{0,-28} {1,10} {2,10} {3,7}", "", "ours (s)", "peer (s)", "ratio");
        foreach (bool timed in new[] { false, true })
        {
            string name = timed ? "time column" : "no time column";
            string file = Path.Combine(folder, timed ? "full-timed.csv" : "full.csv");
            if (!File.Exists(file))
            {
                Run(orv31t, "--simulator " + Quote(ini) + " record --count " + Samples +
                                (timed ? " --sample-period 1e-06" : "") + " --out " + Quote(file));
            }

            string converted = Path.Combine(folder, "converted.csv");
            double convert = Best(() => Run(orv31t, "convert " + Quote(file) + " --out " + Quote(converted)));
            Capture capture = null;
            double load = Best(() => capture = Capture.Load(file));
            Report("Load, " + name, load, convert, "orv31t convert (read and write)");

            string written = Path.Combine(folder, "written.csv");
            double write = Best(() => capture.WriteCsv(written));
            double savetxt = SaveTxt(python, folder, capture);
            Report("WriteCsv, " + name, write, savetxt, "numpy.savetxt %.17g");
            File.Delete(converted);
            File.Delete(written);
        }
        return 0;
    }

    private static void Report(string what, double ours, double peer, string peerName)
    {
        Console.WriteLine("{0,-28} {1,10:F3} {2,10:F3} {3,7:F2}  (peer: {4})", what, ours, peer, ours / peer, peerName);
    }

    private static double Best(Action action)
    {
        double best = double.MaxValue;
        for (int i = 0; i < Runs; ++i)
        {
            GC.Collect();
            var clock = Stopwatch.StartNew();
            action();
            best = Math.Min(best, clock.Elapsed.TotalSeconds);
        }
        return best;
    }

    // The capture's columns as doubles (index, time if any, value) handed to
    // numpy, which times only its savetxt and prints the seconds.
    private static double SaveTxt(string python, string folder, Capture capture)
    {
        double[] times = capture.SamplePeriod.HasValue ? capture.Times : null;
        int columns = times != null ? 3 : 2;
        string raw = Path.Combine(folder, "columns.f64"), output = Path.Combine(folder, "savetxt.csv");
        using (var writer = new BinaryWriter(File.Create(raw)))
        {
            double[] values = capture.Values;
            for (int i = 0; i < values.Length; ++i)
            {
                writer.Write((double)i);
                if (times != null) writer.Write(times[i]);
                writer.Write(values[i]);
            }
        }
        string script = "import sys, time, numpy\n" +
                        "a = numpy.fromfile(sys.argv[1], dtype='<f8').reshape(-1, " + columns + ")\n" +
                        "best = None\n" +
                        "for _ in range(" + Runs + "):\n" +
                        "    t = time.perf_counter()\n" +
                        "    numpy.savetxt(sys.argv[2], a, fmt='%.17g', delimiter=',')\n" +
                        "    t = time.perf_counter() - t\n" +
                        "    best = t if best is None else min(best, t)\n" +
                        "print(best)\n";
        string seconds = Run(python, "-c " + Quote(script) + " " + Quote(raw) + " " + Quote(output));
        File.Delete(raw);
        File.Delete(output);
        return double.Parse(seconds.Trim(), CultureInfo.InvariantCulture);
    }

    private static string Run(string program, string arguments)
    {
        var start = new ProcessStartInfo(program, arguments)
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
        };
        using (var process = Process.Start(start))
        {
            var error = process.StandardError.ReadToEndAsync();
            string output = process.StandardOutput.ReadToEnd();
            process.WaitForExit();
            if (process.ExitCode != 0)
            {
                throw new Exception(program + " " + arguments + " failed (" + process.ExitCode + "): " + error.Result);
            }
            return output;
        }
    }

    private static string Quote(string text)
    {
        return "\"" + text.Replace("\\", "\\\\").Replace("\"", "\\\"") + "\"";
    }
}
