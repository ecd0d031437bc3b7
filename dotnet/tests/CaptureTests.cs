// Capture files: numbers written as std::to_chars writes them, CSV and HTML
// as orv31t writes them, and captures loaded back bit for bit.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;

namespace Orv31t.Tests
{
    internal static class CaptureTests
    {
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);
        private static string root;
        private static string toChars;
        private static string work;

        // A triggered capture with times and a unit, as orv31t writes it.
        private const string Fixture = "# ORV31T capture\n" +
                                       "# serial: 1001\n" +
                                       "# device_type: 0\n" +
                                       "# clock_mode: 0\n" +
                                       "# interval: 100\n" +
                                       "# count: 2\n" +
                                       "# trigger_kind: 0\n" +
                                       "# trigger_level: 2.5\n" +
                                       "# trigger_setting: 1000\n" +
                                       "# trigger_index: 1\n" +
                                       "# sample_period: 1e-06\n" +
                                       "# unit: V\n" +
                                       "# recorded_utc: 2026-12-17T02:30:00Z\n" +
                                       "# library_version: 1.0.0\n" +
                                       "# writer: orv31t 1.0.0\n" +
                                       "index,from_trigger,time,value\n" +
                                       "0,-1,0,0.5\n" +
                                       "1,0,1e-06,-0.25\n" +
                                       "2,1,2e-06,1e-05\n";

        public static void Register(Runner runner, string repository, string helpers, string workFolder)
        {
            root = repository;
            toChars = Path.Combine(helpers, "to_chars");
            work = Path.Combine(workFolder, "capture-tests");
            runner.Add("numbers are written as std::to_chars writes them and read back bit for bit", NumberText);
            runner.Add("Load reads every field of 15- and 14-line headers, every column layout", LoadsFixtures);
            runner.Add("a malformed capture names its line", Malformed);
            runner.Add("orv31t's CSV loads bit for bit and is written again with only the writer line changed",
                       () => SameAsCli(false));
            runner.Add("orv31t's triggered CSV with times: the same", () => SameAsCli(true));
            runner.Add("the HTML page: the template's, with every value and field in its data block", HtmlPage);
            runner.Add("the HTML page of more than 65,536 distinct values holds them as literals", HtmlFallback);
        }

        private static void NumberText()
        {
            var values = new List<double> {
                1.0, 0.0001, 0.001, 1e16, 123456789012.0, -0.0, 0.0, 10000.0, 100000.0, 1234e5, 1234e6, 0.0001234,
                0.00001234, 2.5e-7, 5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308, double.MaxValue,
                9007199254740993.0, 1e23, 0.1, 0.3, 2.5044632639047837, -7.62939453125e-06, 1e21, 1e22, 123456789.0,
                1.7976931348623157e308, 4.9406564584124654e-324, Math.PI * 1e-5, 18014398509481984.0,
            };
            var random = new Random(20261217);
            var bytes = new byte[8];
            for (int i = 0; i < 100000; ++i)
            {
                random.NextBytes(bytes);
                double value = BitConverter.ToDouble(bytes, 0);
                if (!double.IsNaN(value) && !double.IsInfinity(value)) values.Add(value);
            }
            // Calibrated samples and times as an instrument's capture holds them.
            for (int i = 0; i < 50000; ++i)
            {
                values.Add(random.Next(65536) * (20.0 / 65535.0) - 10.0);
                values.Add(i * 1e-6);
                values.Add(i * 2.5e-7);
            }
            for (int exponent = -1074; exponent <= 1023; ++exponent) values.Add(Math.Pow(2.0, exponent));

            string[] reference = RunToChars(values);
            for (int i = 0; i < values.Count; ++i)
            {
                string text = DoubleText.Format(values[i]);
                if (text != reference[i])
                {
                    throw new TestFailure("0x" + BitConverter.DoubleToInt64Bits(values[i]).ToString("x16") +
                                          ": std::to_chars writes " + reference[i] + ", we write " + text);
                }
                double back;
                Assert.True(DoubleText.TryParse(text, out back), "reads back: " + text);
                if (BitConverter.DoubleToInt64Bits(back) != BitConverter.DoubleToInt64Bits(values[i]))
                {
                    throw new TestFailure(text + " reads back as 0x" + BitConverter.DoubleToInt64Bits(back).ToString("x16"));
                }
            }

            // The layout rule spelled out, and texts other writers use.
            var table = new[] {
                new { Value = 1.0, Text = "1" },           new { Value = 0.0001, Text = "1e-04" },
                new { Value = 0.001, Text = "0.001" },     new { Value = 1e16, Text = "1e+16" },
                new { Value = -0.0, Text = "-0" },         new { Value = 123456789012.0, Text = "123456789012" },
                new { Value = 2.5e-7, Text = "2.5e-07" },  new { Value = 1e100, Text = "1e+100" },
            };
            foreach (var c in table) Assert.Equal(c.Text, DoubleText.Format(c.Value), "text of " + c.Text);
            var readable = new[] {
                new { Text = "1.0", Value = 1.0 },   new { Text = "1E-4", Value = 1e-4 }, new { Text = "-2.50", Value = -2.5 },
                new { Text = "0.1e1", Value = 1.0 }, new { Text = "0e99999999999999999999", Value = 0.0 },
                new { Text = "-0.000e-400", Value = -0.0 },
                new { Text = ".5", Value = 0.5 },    new { Text = "1.", Value = 1.0 },
                new { Text = "2.4703282292062328e-324", Value = 5e-324 },
            };
            foreach (var c in readable)
            {
                double value;
                Assert.True(DoubleText.TryParse(c.Text, out value), "reads " + c.Text);
                Assert.Equal(BitConverter.DoubleToInt64Bits(c.Value), BitConverter.DoubleToInt64Bits(value), "value of " + c.Text);
            }
            double negativeNan;
            Assert.True(DoubleText.TryParse("-nan", out negativeNan) && double.IsNaN(negativeNan) &&
                            BitConverter.DoubleToInt64Bits(negativeNan) < 0 && DoubleText.Format(negativeNan) == "-nan",
                        "-nan: a NaN with its sign bit set, written back as -nan");
            // Malformed, and numbers that round to infinity or (with a nonzero digit) to zero.
            foreach (string text in new[] { "", "-", ".", "-.e1", "1e", "1e+", "0x10", "1,5", " 1", "1 ", "+1", "1e400", "infinity",
                                            "NaN", "+inf", "nan(1)", "e5", "1e-400", "2e-324", "5e-325", "1e-99999999999999999999",
                                            "1.7976931348623159e308" })
            {
                double value;
                Assert.True(!DoubleText.TryParse(text, out value), "refuses \"" + text + "\"");
            }
        }

        private static string[] RunToChars(List<double> values)
        {
            var input = new StringBuilder();
            foreach (double value in values) input.Append(BitConverter.DoubleToInt64Bits(value).ToString("x16")).Append('\n');
            var start = new ProcessStartInfo(toChars) {
                UseShellExecute = false, RedirectStandardInput = true, RedirectStandardOutput = true,
            };
            using (Process process = Process.Start(start))
            {
                var reading = process.StandardOutput.ReadToEndAsync();
                process.StandardInput.Write(input.ToString());
                process.StandardInput.Close();
                string output = reading.Result;
                process.WaitForExit();
                Assert.Equal(0, process.ExitCode, "to_chars");
                string[] lines = output.Split('\n');
                Assert.Equal(values.Count + 1, lines.Length, "lines from to_chars");
                return lines;
            }
        }

        private static void LoadsFixtures()
        {
            Capture capture = Capture.Load(new StringReader(Fixture));
            Assert.Equal((int?)1001, capture.Serial, "serial");
            Assert.Equal(0, capture.DeviceType, "device type");
            Assert.Equal(0, capture.ClockMode, "clock mode");
            Assert.Equal(100, capture.Interval, "interval");
            Assert.Equal(2, capture.Count, "count");
            Assert.Equal((int?)0, capture.TriggerKind, "trigger kind");
            Assert.Equal((double?)2.5, capture.TriggerLevel, "trigger level");
            Assert.Equal((int?)1000, capture.TriggerSetting, "trigger setting");
            Assert.Equal((int?)1, capture.TriggerIndex, "trigger index");
            Assert.Equal((double?)1e-06, capture.SamplePeriod, "sample period");
            Assert.Equal("V", capture.Unit, "unit");
            Assert.Equal(new DateTime(2026, 12, 17, 2, 30, 0, DateTimeKind.Utc), capture.RecordedUtc, "recorded");
            Assert.Equal(DateTimeKind.Utc, capture.RecordedUtc.Kind, "recorded in UTC");
            Assert.Equal("1.0.0", capture.LibraryVersion, "library version");
            Assert.Equal("orv31t 1.0.0", capture.Writer, "writer as read");
            Assert.SameBits(new[] { 0.5, -0.25, 1e-05 }, capture.Values, "values");
            Assert.Equal(Fixture.Replace("# writer: orv31t 1.0.0", "# writer: ORV31T.Net 1.0.0"), Csv(capture),
                         "written again");

            // A 14-line header (files from before the unit line), untriggered,
            // as the Python package of that time wrote it.
            string old = "# ORV31T capture\n# serial: unknown\n# device_type: 1\n# clock_mode: 2\n# interval: 40\n" +
                         "# count: 3\n# trigger_kind: none\n# trigger_level: none\n# trigger_setting: none\n" +
                         "# trigger_index: none\n# sample_period: none\n# recorded_utc: 2026-01-02T03:04:05Z\n" +
                         "# library_version: 1.0.0\n# writer: orv31t-python 1.0.0\nindex,value\n" +
                         "0,1.0\n1,-0.0\n2,2.5044632639047837\n";
            capture = Capture.Load(new StringReader(old));
            Assert.True(capture.Serial == null && capture.Unit == null && !capture.Triggered && capture.SamplePeriod == null,
                        "unknown serial, no unit, untriggered, no period");
            Assert.Equal(1, capture.DeviceType, "device type");
            Assert.SameBits(new[] { 1.0, -0.0, 2.5044632639047837 }, capture.Values, "values");
            string expected = old.Replace("# recorded_utc", "# unit: none\n# recorded_utc")
                                  .Replace("orv31t-python 1.0.0", "ORV31T.Net 1.0.0")
                                  .Replace("0,1.0\n", "0,1\n").Replace("1,-0.0\n", "1,-0\n");
            Assert.Equal(expected, Csv(capture), "written with the unit line");

            // The two other column layouts, and line ends of either kind.
            string timed = Fixture.Replace("# trigger_kind: 0", "# trigger_kind: none")
                               .Replace("# trigger_level: 2.5", "# trigger_level: none")
                               .Replace("# trigger_setting: 1000", "# trigger_setting: none")
                               .Replace("# trigger_index: 1", "# trigger_index: none")
                               .Replace("index,from_trigger,time,value\n0,-1,0,0.5\n1,0,1e-06,-0.25\n2,1,2e-06,1e-05\n",
                                        "index,time,value\n0,0,0.5\n1,1e-06,-0.25\n2,2e-06,1e-05\n");
            capture = Capture.Load(new StringReader(timed.Replace("\n", "\r\n").Replace("0,0,0.5", "0,0.0,0.5")));
            Assert.True(!capture.Triggered && capture.SamplePeriod == 1e-06, "untriggered with times");
            Assert.Equal(timed.Replace("orv31t 1.0.0", "ORV31T.Net 1.0.0"), Csv(capture), "untriggered with times, again");
            string triggeredOnly = Fixture.Replace("# sample_period: 1e-06", "# sample_period: none")
                                       .Replace("# trigger_kind: 0", "# trigger_kind: 5")
                                       .Replace("# trigger_level: 2.5", "# trigger_level: none")
                                       .Replace("index,from_trigger,time,value\n0,-1,0,0.5\n1,0,1e-06,-0.25\n2,1,2e-06,1e-05\n",
                                                "index,from_trigger,value\n0,-1,0.5\n1,0,-0.25\n2,1,1e-05\n");
            capture = Capture.Load(new StringReader(triggeredOnly));
            Assert.True(capture.TriggerKind == 5 && capture.TriggerLevel == null && capture.Times == null,
                        "kind 5 without a level, no times");
            Assert.Equal(triggeredOnly.Replace("orv31t 1.0.0", "ORV31T.Net 1.0.0"), Csv(capture), "triggered without times, again");

            // From a path.
            Directory.CreateDirectory(work);
            string path = Path.Combine(work, "fixture.csv");
            File.WriteAllText(path, Fixture);
            Assert.SameBits(new[] { 0.5, -0.25, 1e-05 }, Capture.Load(path).Values, "values from a file");
        }

        private static string Csv(Capture capture)
        {
            var text = new StringWriter();
            capture.WriteCsv(text);
            return text.ToString();
        }

        private static void Malformed()
        {
            var cases = new[] {
                new { From = "# ORV31T capture\n", To = "# ORV31T data\n", Line = 1, Says = "the first line must be \"# ORV31T capture\"" },
                new { From = "# serial: 1001\n# device_type: 0\n", To = "# device_type: 0\n# serial: 1001\n", Line = 2,
                      Says = "expected \"# serial: ...\", found \"# device_type: 0\"" },
                new { From = "# serial: 1001", To = "# serial: 10x1", Line = 2, Says = "serial \"10x1\" is not a whole number" },
                new { From = "# interval: 100", To = "# interval: 0100", Line = 5, Says = "is not a whole number" },
                new { From = "# count: 2", To = "# count: 99999999999", Line = 6,
                      Says = "count 99999999999 is outside 1..2097152 (the sample memory of device type 0)" },
                new { From = "# trigger_level: 2.5", To = "# trigger_level: high", Line = 8, Says = "is not a finite number" },
                new { From = "# trigger_level: 2.5", To = "# trigger_level: nan", Line = 8, Says = "is not a finite number" },
                new { From = "# trigger_kind: 0", To = "# trigger_kind: none", Line = 8,
                      Says = "trigger_level 2.5 must be none: the capture is untriggered" },
                new { From = "# trigger_kind: 0\n# trigger_level: 2.5", To = "# trigger_kind: none\n# trigger_level: none", Line = 9,
                      Says = "trigger_setting 1000 must be none: the capture is untriggered" },
                new { From = "# trigger_level: 2.5", To = "# trigger_level: none", Line = 8,
                      Says = "trigger_level none must be a number: trigger kind 0 uses a level" },
                new { From = "# trigger_kind: 0", To = "# trigger_kind: 4", Line = 8,
                      Says = "trigger_level 2.5 must be none: trigger kind 4 uses no level" },
                new { From = Fixture.Substring(Fixture.IndexOf("# trigger_index: 1")),
                      To = Fixture.Substring(Fixture.IndexOf("# trigger_index: 1")).Replace("# trigger_index: 1", "# trigger_index: 3")
                               .Replace("0,-1,", "0,-3,").Replace("1,0,", "1,-2,").Replace("2,1,", "2,-1,"),
                      Line = 20,
                      Says = "trigger_index 3 names no sample: the capture holds 3" },
                new { From = "# sample_period: 1e-06", To = "# sample_period: -1e-06", Line = 11,
                      Says = "is not a positive number of seconds" },
                new { From = "# unit: V", To = "# unit:  V", Line = 12, Says = "unit may not begin or end with a space" },
                new { From = "# unit: V", To = "# unit: µV", Line = 12, Says = "unit: the line holds a character that is not ASCII (U+00B5" },
                new { From = "# recorded_utc: 2026-12-17T02:30:00Z", To = "# recorded_utc: yesterday", Line = 13,
                      Says = "is not YYYY-MM-DDTHH:MM:SSZ" },
                new { From = "# writer: orv31t 1.0.0", To = "# writer: ", Line = 15, Says = "writer is empty" },
                new { From = "index,from_trigger,time,value", To = "index,from_trigger,value", Line = 16,
                      Says = "the column row must be \"index,from_trigger,time,value\" (from the header), found \"index,from_trigger,value\"" },
                new { From = "1,0,1e-06,-0.25", To = "2,0,1e-06,-0.25", Line = 18, Says = "index must be 1, found \"2\"" },
                new { From = "1,0,1e-06,-0.25", To = "1,1,1e-06,-0.25", Line = 18, Says = "from_trigger must be 0, found \"1\"" },
                new { From = "1,0,1e-06,-0.25", To = "1,0,1.1e-06,-0.25", Line = 18,
                      Says = "time must be 1e-06 (index × sample_period), found \"1.1e-06\"" },
                new { From = "1,0,1e-06,-0.25", To = "1,0,1e-06,-0,25", Line = 18, Says = "expected 4 comma-separated cells" },
                new { From = "1,0,1e-06,-0.25", To = "1,0,1e-06", Line = 18, Says = "expected 4 comma-separated cells" },
                new { From = "1,0,1e-06,-0.25\n", To = "\n", Line = 18, Says = "empty line" },
                new { From = "2,1,2e-06,1e-05\n", To = "2,1,2e-06,1e-05", Line = 19,
                      Says = "the file is cut short: its last line has no line end" },
                new { From = "1,0,1e-06,-0.25", To = "1,0,1e-06,abc", Line = 18, Says = "value \"abc\" is not a number" },
                new { From = "0,-1,0,0.5\n1,0,1e-06,-0.25\n2,1,2e-06,1e-05\n", To = "", Line = 17,
                      Says = "the capture holds no samples" },
                new { From = Fixture.Substring(Fixture.IndexOf("# recorded_utc")), To = "", Line = 13,
                      Says = "the file ends before the \"recorded_utc\" header line" },
            };
            foreach (var c in cases)
            {
                Assert.True(Fixture.Contains(c.From), "fixture holds " + c.From);
                string text = Fixture.Replace(c.From, c.To);
                var error = Assert.Throws<CaptureFormatException>(() => Capture.Load(new StringReader(text)), c.Says);
                Assert.Equal(c.Line, error.LineNumber, c.Says + ": line number");
                Assert.True(error.Message.StartsWith("line " + c.Line + ": ") && error.Message.Contains(c.Says),
                            "message: " + error.Message);
            }

            Directory.CreateDirectory(work);
            string path = Path.Combine(work, "malformed.csv");
            File.WriteAllText(path, Fixture.Replace("# count: 2", "# count: two"));
            var fromFile = Assert.Throws<CaptureFormatException>(() => Capture.Load(path), "from a file");
            Assert.Equal(path + ": line 6: count \"two\" is not a whole number", fromFile.Message, "names the file");
            File.WriteAllBytes(path, new byte[] { 0x23, 0x20, 0xFF, 0x0A });
            var notAscii = Assert.Throws<CaptureFormatException>(() => Capture.Load(path), "not ASCII");
            Assert.True(notAscii.LineNumber == 1 && notAscii.Message.Contains("not ASCII"), "not ASCII: " + notAscii.Message);
        }

        // orv31t records the demo signal; the same recording through this
        // package is the same capture: the same values bit for bit, and the
        // same file but for the lines that say who wrote it and when.
        private static void SameAsCli(bool triggered)
        {
            Directory.CreateDirectory(work);
            string demo = Path.Combine(root, "examples/sim/demo.ini");
            string cliCsv = Path.Combine(work, triggered ? "cli-triggered.csv" : "cli-free.csv");
            string arguments = triggered ? "--count 4000 --interval 100 --trigger 0 --level 2.5 --setting 1000 " +
                                               "--sample-period 2.5e-07"
                                         : "--count 3000 --interval 100";
            RunCli(demo, "record " + arguments + " --out \"" + cliCsv + "\"");
            string original = File.ReadAllText(cliCsv);

            Capture loaded = Capture.Load(cliCsv);
            string rewritten = Path.Combine(work, "rewritten.csv");
            loaded.WriteCsv(rewritten);
            Assert.Equal(Expected(original, loaded.RecordedUtc), File.ReadAllText(rewritten),
                         "orv31t's file loaded and written again");

            Assert.Equal(0, Sim.LoadConfig(demo), "simulator configuration");
            Capture recorded;
            using (Instrument instrument = Instrument.Open())
            {
                recorded = triggered ? instrument.Record(0, 100, 4000, 0, 2.5, 1000, Patience, samplePeriod: 2.5e-7)
                                     : instrument.Record(0, 100, 3000, Patience);
            }
            Assert.SameBits(recorded.Values, loaded.Values, "orv31t's values as loaded, against our own recording");
            string ours = Path.Combine(work, "ours.csv");
            recorded.WriteCsv(ours);
            Assert.Equal(Expected(original, recorded.RecordedUtc), File.ReadAllText(ours), "our file of the same recording");
        }

        // orv31t's file with our writer line (and our recording time).
        private static string Expected(string original, DateTime recordedUtc)
        {
            string[] lines = original.Split('\n');
            for (int i = 0; i < lines.Length; ++i)
            {
                if (lines[i].StartsWith("# writer: ", StringComparison.Ordinal)) lines[i] = "# writer: ORV31T.Net 1.0.0";
                if (lines[i].StartsWith("# recorded_utc: ", StringComparison.Ordinal))
                {
                    lines[i] = "# recorded_utc: " + recordedUtc.ToString("yyyy-MM-ddTHH:mm:ssZ", CultureInfo.InvariantCulture);
                }
            }
            return string.Join("\n", lines);
        }

        // orv31t chooses the simulator itself (--simulator); nothing this
        // process was started with leads it there.
        private static void RunCli(string config, string arguments)
        {
            string tool = Path.Combine(root, "build/native/bin/orv31t");
            var start = new ProcessStartInfo(tool, "--simulator \"" + config + "\" " + arguments) {
                UseShellExecute = false, RedirectStandardError = true, RedirectStandardOutput = true,
            };
            start.EnvironmentVariables.Remove("ORV31T_SIM_CONFIG");
            start.EnvironmentVariables.Remove("LD_LIBRARY_PATH");
            using (Process process = Process.Start(start))
            {
                var summary = process.StandardOutput.ReadToEndAsync();
                string errors = process.StandardError.ReadToEnd();
                summary.Wait();
                process.WaitForExit();
                Assert.Equal(0, process.ExitCode, "orv31t " + arguments + ": " + errors);
            }
        }

        private const string BlockStart = "<script>window.ORV31T_CAPTURE = ";

        private static void HtmlPage()
        {
            // orv31t's page of the demo capture: ours holds the same template
            // around the data block.
            Directory.CreateDirectory(work);
            string cliHtml = Path.Combine(work, "cli.html");
            string cliCsv = Path.Combine(work, "cli-page.csv");
            RunCli(Path.Combine(root, "examples/sim/demo.ini"),
                   "record --count 3000 --interval 100 --trigger 0 --level 1 --out \"" + cliCsv + "\" --html \"" + cliHtml + "\"");
            Capture loaded = Capture.Load(cliCsv);
            string ourHtml = Path.Combine(work, "ours.html");
            loaded.WriteHtml(ourHtml);
            string theirs = File.ReadAllText(cliHtml), ours = File.ReadAllText(ourHtml);
            Assert.Equal(Around(theirs)[0], Around(ours)[0], "the page before the data block");
            Assert.Equal(Around(theirs)[1], Around(ours)[1], "the page after the data block");
            PageData data = Decode(ours);
            Assert.SameBits(loaded.Values, data.Values, "values in our page");
            Assert.Equal(Fields(loaded, "ORV31T.Net 1.0.0"), data.Metadata, "metadata in our page");
            Assert.True(data.Compact, "the compact form");

            // Every kind of double, text that must not end the script, and
            // more than one chunk of codes: 70,000 samples of 7 values.
            double[] kinds = { double.NaN, double.PositiveInfinity, double.NegativeInfinity, -0.0, 0.0, 5e-324, 1.0 / 3 };
            var values = new double[70000];
            for (int i = 0; i < values.Length; ++i) values[i] = kinds[(i * 7919) % kinds.Length];
            var capture = new Capture(values, null, 1, 0, 40, 70000, samplePeriod: 1e-3, unit: "</script><b>\"&\\'",
                                      recordedUtc: new DateTime(2026, 12, 17, 8, 0, 0, DateTimeKind.Utc));
            var page = new StringWriter();
            capture.WriteHtml(page);
            data = Decode(page.ToString());
            Assert.SameBits(values, data.Values, "every kind of double");
            Assert.Equal(3, data.CodeChunks, "chunks of 32,768 codes");
            Assert.Equal(kinds.Length, data.TableLength, "distinct values in the table");
            Assert.Equal(Fields(capture, "ORV31T.Net 1.0.0"), data.Metadata, "metadata");
            string block = page.ToString().Substring(page.ToString().IndexOf(BlockStart, StringComparison.Ordinal));
            Assert.True(block.Contains("\"\\u003c/script\\u003e\\u003cb\\u003e\\\"\\u0026\\\\'\""),
                        "the unit escaped: " + block.Substring(0, 400));
        }

        private static void HtmlFallback()
        {
            var values = new double[65537 + 100];
            for (int i = 0; i < values.Length; ++i) values[i] = i * 0.5 - 7.25;
            values[3] = double.NaN;
            values[4] = -0.0;
            var capture = new Capture(values, 1001, 0, 0, 100, values.Length, 0, 1.0, 1, 12);
            var page = new StringWriter();
            capture.WriteHtml(page);
            PageData data = Decode(page.ToString());
            Assert.True(!data.Compact, "more than 65,536 distinct values: the values themselves");
            Assert.SameBits(values, data.Values, "values");
            Assert.Equal(9, data.ValueChunks, "chunks of 8,192 values");
        }

        private static string[] Around(string page)
        {
            int start = page.IndexOf(BlockStart, StringComparison.Ordinal);
            Assert.True(start >= 0, "the page has a data block");
            const string lastScript = "ORV31T_CAPTURE.";
            int last = page.LastIndexOf(lastScript, StringComparison.Ordinal);
            int end = page.IndexOf("</script>\n", last, StringComparison.Ordinal) + "</script>\n".Length;
            return new[] { page.Substring(0, start), page.Substring(end) };
        }

        private static string Fields(Capture capture, string writer)
        {
            return string.Join("|", capture.Fields().Select(f => f.Key + "=" + (f.Key == "writer" ? writer : f.Value)).ToArray());
        }

        private sealed class PageData
        {
            public string Metadata;
            public double[] Values;
            public bool Compact;
            public int TableLength, CodeChunks, ValueChunks;
        }

        // Reads the data block the way the page does: the metadata pairs, then
        // either the table and the base64 chunks of 16-bit codes, or the chunks
        // of values.
        private static PageData Decode(string page)
        {
            var data = new PageData();
            int start = page.IndexOf(BlockStart, StringComparison.Ordinal) + BlockStart.Length;
            var reader = new Literals(page, start);
            reader.Expect("{\"metadata\": [");
            var pairs = new List<string>();
            while (!reader.Take("]"))
            {
                reader.Take(",");
                reader.Expect("\n[");
                string key = reader.String();
                reader.Expect(", ");
                string text = reader.String();
                reader.Expect("]");
                pairs.Add(key + "=" + text);
            }
            data.Metadata = string.Join("|", pairs.ToArray());
            reader.Expect(",\n\"table\": [");
            var table = new List<double>();
            while (!reader.Take("]"))
            {
                if (table.Count > 0) reader.Expect(table.Count % 16 == 0 ? ",\n" : ",");
                table.Add(reader.Number());
            }
            reader.Expect(",\n\"codeChunks\": [], \"valueChunks\": []};</script>\n");
            data.TableLength = table.Count;
            data.Compact = table.Count > 0;
            var values = new List<double>();
            while (reader.Take("<script>ORV31T_CAPTURE."))
            {
                if (reader.Take("codeChunks.push(\""))
                {
                    byte[] codes = Convert.FromBase64String(reader.Until("\");</script>\n"));
                    for (int i = 0; i + 1 < codes.Length; i += 2) values.Add(table[codes[i] | codes[i + 1] << 8]);
                    Assert.True(codes.Length % 2 == 0, "whole codes");
                    ++data.CodeChunks;
                    continue;
                }
                reader.Expect("valueChunks.push([");
                int inChunk = 0;
                while (!reader.Take("]);</script>\n"))
                {
                    if (inChunk > 0) reader.Expect(inChunk % 16 == 0 ? ",\n" : ",");
                    values.Add(reader.Number());
                    ++inChunk;
                }
                ++data.ValueChunks;
            }
            Assert.True(data.CodeChunks == 0 || data.ValueChunks == 0, "one form only");
            data.Values = values.ToArray();
            return data;
        }

        private sealed class Literals
        {
            private readonly string text;
            private int position;

            public Literals(string text, int position)
            {
                this.text = text;
                this.position = position;
            }

            public bool Take(string expected)
            {
                if (string.CompareOrdinal(text, position, expected, 0, expected.Length) != 0) return false;
                position += expected.Length;
                return true;
            }

            public void Expect(string expected)
            {
                if (!Take(expected))
                {
                    throw new TestFailure("expected " + expected + " at " +
                                          text.Substring(position, Math.Min(80, text.Length - position)));
                }
            }

            public string Until(string end)
            {
                int found = text.IndexOf(end, position, StringComparison.Ordinal);
                string part = text.Substring(position, found - position);
                position = found + end.Length;
                return part;
            }

            public string String()
            {
                Expect("\"");
                var result = new StringBuilder();
                while (text[position] != '"')
                {
                    char c = text[position++];
                    Assert.True(c >= 0x20 && c != '<' && c != '>' && c != '&', "escaped in a string: U+" + ((int)c).ToString("X4"));
                    if (c != '\\')
                    {
                        result.Append(c);
                        continue;
                    }
                    char escaped = text[position++];
                    if (escaped == 'u')
                    {
                        result.Append((char)int.Parse(text.Substring(position, 4), NumberStyles.HexNumber));
                        position += 4;
                    }
                    else
                    {
                        int simple = "bfnrt".IndexOf(escaped);
                        result.Append(simple >= 0 ? "\b\f\n\r\t"[simple] : escaped);
                    }
                }
                ++position;
                return result.ToString();
            }

            public double Number()
            {
                if (Take("NaN")) return double.NaN;
                if (Take("Infinity")) return double.PositiveInfinity;
                if (Take("-Infinity")) return double.NegativeInfinity;
                int start = position;
                while (position < text.Length && "0123456789.e+-".IndexOf(text[position]) >= 0) ++position;
                double value;
                string literal = text.Substring(start, position - start);
                Assert.True(DoubleText.TryParse(literal, out value), "a number: " + literal);
                return value;
            }
        }
    }
}
