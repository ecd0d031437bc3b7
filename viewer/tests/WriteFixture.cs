// Writes a capture page for the browser tests with the .NET writer:
//   WriteFixture.exe FILE KIND COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none UNIT|none
// KIND and the values as in fixture.mjs and write_fixture.cpp.
//
// The metadata is written as the other fixture writers write it, writer line
// included: no Capture holds that line (a capture's page always names this
// package, and header texts refuse control characters), so the page goes
// through the binding's internal page writer.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;

namespace Orv31t.ViewerTests
{
    internal static class WriteFixture
    {
        private const string Usage =
            "usage: WriteFixture.exe FILE specimen|wide|noise|bits COUNT TRIGGER_INDEX|none SAMPLE_PERIOD|none UNIT|none";

        private static double Specimen(ulong k)
        {
            switch (k)
            {
                case 3: return double.NaN;
                case 4: return double.PositiveInfinity;
                case 5: return double.NegativeInfinity;
                case 6: return -0.0;
                case 7: return double.Epsilon;  // 5e-324, the smallest subnormal
                case 8: return 0.1 + 0.2;
                default: return (double)((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0;
            }
        }

        // The values the kind says; null for an unknown kind.
        private static double[] FixtureValues(string kind, int count)
        {
            var values = new double[count];
            switch (kind)
            {
                case "specimen":
                    for (int k = 0; k < count; ++k) values[k] = Specimen((ulong)k);
                    break;
                case "wide":  // every value distinct
                    for (int k = 0; k < count; ++k) values[k] = Specimen((ulong)k) + k * 1e-9;
                    break;
                case "noise":  // 16-bit codes as the instrument's conversion gives them
                {
                    uint state = 1;
                    for (int k = 0; k < count; ++k)
                    {
                        state = unchecked(state * 1664525u + 1013904223u);
                        values[k] = (state >> 16) * (20.0 / 65535.0) - 10.0;
                    }
                    break;
                }
                case "bits":  // random bit patterns, a few hundred of them repeated
                {
                    ulong state = 88172645463325252ul;
                    for (int k = 0; k < count; ++k)
                    {
                        state ^= state << 13;
                        state ^= state >> 7;
                        state ^= state << 17;
                        ulong bits = state % 4 == 0 ? state % 300 : state;
                        values[k] = BitConverter.Int64BitsToDouble(unchecked((long)bits));
                    }
                    break;
                }
                default:
                    return null;
            }
            return values;
        }

        private static int Main(string[] arguments)
        {
            int count;
            double[] values = null;
            if (arguments.Length == 6 &&
                int.TryParse(arguments[2], NumberStyles.None, CultureInfo.InvariantCulture, out count))
            {
                values = FixtureValues(arguments[1], count);
            }
            if (values == null)
            {
                Console.Error.WriteLine(Usage);
                return 2;
            }
            bool triggered = arguments[3] != "none";
            var metadata = new List<KeyValuePair<string, string>>();
            Action<string, string> add = (key, text) => metadata.Add(new KeyValuePair<string, string>(key, text));
            add("serial", "4242");
            add("device_type", "0");
            add("clock_mode", "0");
            add("interval", "100");
            add("count", arguments[2]);
            add("trigger_kind", triggered ? "0" : "none");
            add("trigger_level", triggered ? "2.5" : "none");
            add("trigger_setting", triggered ? "1000" : "none");
            add("trigger_index", arguments[3]);
            add("sample_period", arguments[4]);
            add("unit", arguments[5]);
            add("recorded_utc", "2026-12-17T02:30:00Z");
            add("library_version", "1.0.0");
            add("writer", "write_fixture </script> \"quoted\" & <b> \\ \t\u0001 \u00b5");

            SafeFile.Write(arguments[0], stream => {
                var writer = new StreamWriter(stream, new UTF8Encoding(false, true), 65536);
                Capture.WritePage(writer, metadata, values);
                writer.Flush();
            });
            return 0;
        }
    }
}
