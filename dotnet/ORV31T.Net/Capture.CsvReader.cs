// A capture read back from a CSV file that orv31t, the Python package or
// this package wrote.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;

namespace Orv31t
{
    public sealed partial class Capture
    {
        /// <summary>
        /// Reads a capture file that orv31t, the Python package or this package
        /// wrote: the 15-line header, or the 14-line one of files without a unit
        /// line, with or without the from_trigger and time columns. Every value
        /// and every header field comes back as it was written, bit for bit.
        /// </summary>
        /// <exception cref="CaptureFormatException">The file is not such a capture;
        /// the message and <see cref="CaptureFormatException.LineNumber"/> name the line.</exception>
        /// <exception cref="IOException">The file could not be read.</exception>
        public static Capture Load(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            using (var reader = new StreamReader(path, FileEncoding, false, 65536))
            {
                return Load(reader, path);
            }
        }

        /// <summary>Reads a capture from <paramref name="reader"/>, as <see cref="Load(string)"/> does.</summary>
        public static Capture Load(TextReader reader)
        {
            if (reader == null) throw new ArgumentNullException("reader");
            return Load(reader, null);
        }

        private static Capture Load(TextReader reader, string source)
        {
            var loader = new Loader(reader, source);
            try
            {
                return loader.Read();
            }
            catch (DecoderFallbackException)
            {
                throw loader.Error("is not UTF-8 text");
            }
        }

        private sealed class Loader
        {
            private static readonly string[] Keys = {
                "serial",        "device_type",   "clock_mode",   "interval",        "count",
                "trigger_kind",  "trigger_level", "trigger_setting", "trigger_index", "sample_period",
                "unit",          "recorded_utc",  "library_version", "writer",
            };

            private readonly Lines lines;
            private readonly string source;
            private int lineNumber;

            public Loader(TextReader reader, string source)
            {
                lines = new Lines(reader);
                this.source = source;
            }

            public CaptureFormatException Error(string problem)
            {
                string where = (source != null ? source + ": " : "") + "line " + lineNumber;
                return new CaptureFormatException(where + ": " + problem, lineNumber);
            }

            private string Next(string expected)
            {
                string line = lines.Read();
                ++lineNumber;
                if (line == null) throw Error("the file ends before " + expected);
                return line;
            }

            public Capture Read()
            {
                if (Next("the header") != FirstLine) throw Error("the first line must be \"" + FirstLine + "\"");
                var fields = new Dictionary<string, string>();
                var fieldLines = new Dictionary<string, int>();
                string held = null; // a line read ahead, where a file has no unit line
                foreach (string key in Keys)
                {
                    string line = held ?? Next("the \"" + key + "\" header line");
                    held = null;
                    string prefix = "# " + key + ": ";
                    if (key == "unit" && !line.StartsWith(prefix, StringComparison.Ordinal))
                    {
                        // Files from before the unit line: the next key comes here.
                        held = line;
                        fields[key] = "none";
                        fieldLines[key] = lineNumber;
                        continue;
                    }
                    if (!line.StartsWith(prefix, StringComparison.Ordinal))
                    {
                        throw Error("expected \"" + prefix + "...\", found \"" + Shorten(line) + "\"");
                    }
                    fields[key] = line.Substring(prefix.Length);
                    fieldLines[key] = lineNumber;
                }
                int columnLine = lineNumber + 1;

                Func<string, int?> optionalInteger = key => {
                    lineNumber = fieldLines[key];
                    return fields[key] == "none" ? (int?)null : WholeNumber(fields[key], key);
                };
                lineNumber = fieldLines["serial"];
                int? serial = fields["serial"] == "unknown" ? (int?)null : WholeNumber(fields["serial"], "serial");
                int deviceType = RequiredInteger(fields, fieldLines, "device_type");
                int clockMode = RequiredInteger(fields, fieldLines, "clock_mode");
                int interval = RequiredInteger(fields, fieldLines, "interval");
                int count = RequiredInteger(fields, fieldLines, "count");
                int? triggerKind = optionalInteger("trigger_kind");
                lineNumber = fieldLines["trigger_level"];
                double? triggerLevel = fields["trigger_level"] == "none" ? (double?)null
                                                                         : Number(fields["trigger_level"], "trigger_level");
                int? triggerSetting = optionalInteger("trigger_setting");
                int? triggerIndex = optionalInteger("trigger_index");
                lineNumber = fieldLines["sample_period"];
                double? samplePeriod = fields["sample_period"] == "none" ? (double?)null
                                                                         : Number(fields["sample_period"], "sample_period");
                if (samplePeriod.HasValue && !(samplePeriod.Value > 0.0 && !double.IsInfinity(samplePeriod.Value)))
                {
                    throw Error("sample_period " + fields["sample_period"] + " is not a positive number of seconds");
                }
                lineNumber = fieldLines["unit"];
                string unit = fields["unit"] == "none" ? null : fields["unit"];
                if (unit != null && UnitProblem(unit) != null) throw Error("unit " + UnitProblem(unit));
                lineNumber = fieldLines["recorded_utc"];
                DateTime recordedUtc;
                if (!DateTime.TryParseExact(fields["recorded_utc"], RecordedUtcFormat, CultureInfo.InvariantCulture,
                                            DateTimeStyles.AdjustToUniversal | DateTimeStyles.AssumeUniversal,
                                            out recordedUtc))
                {
                    throw Error("recorded_utc \"" + Shorten(fields["recorded_utc"]) + "\" is not YYYY-MM-DDTHH:MM:SSZ");
                }
                foreach (string key in new[] { "library_version", "writer" })
                {
                    lineNumber = fieldLines[key];
                    string problem = HeaderTextProblem(fields[key]);
                    if (problem != null) throw Error(key + " " + problem);
                }

                bool triggered = triggerKind.HasValue;
                lineNumber = fieldLines["trigger_kind"];
                if (triggerSetting.HasValue != triggered || triggerIndex.HasValue != triggered)
                {
                    throw Error("trigger_kind, trigger_setting and trigger_index must be all numbers or all none");
                }
                lineNumber = fieldLines["trigger_level"];
                bool usesLevel = triggered && Limits.TriggerKindUsesLevel(triggerKind.Value);
                if (usesLevel && !triggerLevel.HasValue)
                {
                    throw Error("trigger_level none must be a number: trigger kind " + triggerKind.Value + " uses a level");
                }
                if (!usesLevel && triggerLevel.HasValue)
                {
                    throw Error("trigger_level " + fields["trigger_level"] + " must be none: " +
                                (triggered ? "trigger kind " + triggerKind.Value + " uses no level" : "the capture is untriggered"));
                }
                if (triggerIndex < 0)
                {
                    lineNumber = fieldLines["trigger_index"];
                    throw Error("trigger_index is negative");
                }

                string columns = ColumnRow(triggered, samplePeriod.HasValue);
                lineNumber = columnLine - 1;
                string row = Next("the column names");
                if (row != columns)
                {
                    throw Error("the column row must be \"" + columns + "\" (from the header), found \"" + Shorten(row) + "\"");
                }
                double[] values = ReadRows(triggerIndex, samplePeriod);
                if (triggerIndex >= values.Length)
                {
                    lineNumber = fieldLines["trigger_index"];
                    throw Error("trigger_index " + triggerIndex.Value + " names no sample: the capture holds " + values.Length);
                }
                return new Capture(values, serial, deviceType, clockMode, interval, count, triggerKind, triggerLevel,
                                   triggerSetting, triggerIndex, samplePeriod, unit, recordedUtc,
                                   fields["library_version"], fields["writer"]);
            }

            private double[] ReadRows(int? triggerIndex, double? samplePeriod)
            {
                var values = new List<double>(4096);
                var parsed = new ValueCache();
                bool triggered = triggerIndex.HasValue, timed = samplePeriod.HasValue;
                long trigger = triggerIndex ?? 0;
                double period = samplePeriod ?? 0.0;
                int columns = 2 + (triggered ? 1 : 0) + (timed ? 1 : 0);
                string cellCount = "expected " + columns + " comma-separated cells, found \"";
                string line;
                while ((line = lines.Read()) != null)
                {
                    ++lineNumber;
                    if (!lines.Terminated) throw Error("the file is cut short: its last line has no line end");
                    int index = values.Count;
                    int start = 0;
                    int end = line.IndexOf(',');
                    if (end < 0) throw Error(cellCount + Shorten(line) + "\"");
                    if (!SameInteger(line, start, end, index))
                    {
                        throw Error("index must be " + index + ", found \"" + Cell(line, start, end) + "\"");
                    }
                    start = end + 1;
                    if (triggered)
                    {
                        end = line.IndexOf(',', start);
                        if (end < 0) throw Error(cellCount + Shorten(line) + "\"");
                        if (!SameInteger(line, start, end, index - trigger))
                        {
                            throw Error("from_trigger must be " + IntegerText(index - trigger) + ", found \"" +
                                        Cell(line, start, end) + "\"");
                        }
                        start = end + 1;
                    }
                    if (timed)
                    {
                        end = line.IndexOf(',', start);
                        if (end < 0) throw Error(cellCount + Shorten(line) + "\"");
                        // index × sample_period, one IEEE multiplication; written in
                        // the shortest form (older Python writers wrote "0.0").
                        double time = index * period;
                        string expected = DoubleText.Format(time);
                        double written;
                        if (!SameText(line, start, end, expected) &&
                            !(DoubleText.TryParse(line.Substring(start, end - start), out written) &&
                              BitConverter.DoubleToInt64Bits(written) == BitConverter.DoubleToInt64Bits(time)))
                        {
                            throw Error("time must be " + expected + " (index × sample_period), found \"" +
                                        Cell(line, start, end) + "\"");
                        }
                        start = end + 1;
                    }
                    if (line.IndexOf(',', start) >= 0) throw Error(cellCount + Shorten(line) + "\"");
                    values.Add(parsed.Value(line, start, this));
                }
                if (values.Count == 0)
                {
                    ++lineNumber;
                    throw Error("the capture holds no samples");
                }
                return values.ToArray();
            }

            // Lines ending in "\n" (a "\r" before it dropped), and whether the
            // last one read had its line end.
            private sealed class Lines
            {
                private readonly TextReader reader;
                private readonly char[] buffer = new char[65536];
                private readonly StringBuilder pending = new StringBuilder();
                private int position, filled;
                private bool ended;

                public Lines(TextReader reader)
                {
                    this.reader = reader;
                }

                public bool Terminated { get; private set; }

                public string Read()
                {
                    while (true)
                    {
                        if (position == filled)
                        {
                            if (ended)
                            {
                                if (pending.Length == 0) return null;
                                Terminated = false;
                                string last = pending.ToString();
                                pending.Clear();
                                return last;
                            }
                            filled = reader.Read(buffer, 0, buffer.Length);
                            position = 0;
                            if (filled == 0) ended = true;
                            continue;
                        }
                        int newline = position;
                        while (newline < filled && buffer[newline] != '\n') ++newline;
                        if (newline == filled)
                        {
                            pending.Append(buffer, position, filled - position);
                            position = filled;
                            continue;
                        }
                        string line;
                        if (pending.Length == 0)
                        {
                            int end = newline > position && buffer[newline - 1] == '\r' ? newline - 1 : newline;
                            line = new string(buffer, position, end - position);
                        }
                        else
                        {
                            pending.Append(buffer, position, newline - position);
                            if (pending[pending.Length - 1] == '\r') pending.Length -= 1;
                            line = pending.ToString();
                            pending.Clear();
                        }
                        position = newline + 1;
                        Terminated = true;
                        return line;
                    }
                }
            }

            // Reads each distinct value text once (an instrument's samples take
            // at most 65,536 values), found by a hash of the line's characters
            // so that a row costs no string of its own.
            private sealed class ValueCache
            {
                private readonly Dictionary<ulong, KeyValuePair<string, double>> known =
                    new Dictionary<ulong, KeyValuePair<string, double>>();

                public double Value(string line, int start, Loader loader)
                {
                    ulong hash = 14695981039346656037UL;
                    for (int i = start; i < line.Length; ++i) hash = (hash ^ line[i]) * 1099511628211UL;
                    KeyValuePair<string, double> entry;
                    if (known.TryGetValue(hash, out entry) && SameText(line, start, line.Length, entry.Key))
                    {
                        return entry.Value;
                    }
                    string text = line.Substring(start);
                    double value;
                    if (!DoubleText.TryParse(text, out value)) throw loader.Error("value \"" + Shorten(text) + "\" is not a number");
                    if (known.Count < 65536) known[hash] = new KeyValuePair<string, double>(text, value);
                    return value;
                }
            }

            private static bool SameText(string line, int start, int end, string expected)
            {
                if (end - start != expected.Length) return false;
                for (int i = 0; i < expected.Length; ++i)
                {
                    if (line[start + i] != expected[i]) return false;
                }
                return true;
            }

            // Whether line[start, end) is the plain decimal text of expected.
            private static bool SameInteger(string line, int start, int end, long expected)
            {
                int at = end;
                ulong magnitude = expected < 0 ? (ulong)-expected : (ulong)expected;
                do
                {
                    if (at == start || line[--at] != (char)('0' + (int)(magnitude % 10))) return false;
                    magnitude /= 10;
                } while (magnitude != 0);
                if (expected < 0 && (at == start || line[--at] != '-')) return false;
                return at == start;
            }

            private static string Cell(string line, int start, int end)
            {
                return Shorten(line.Substring(start, end - start));
            }

            private int RequiredInteger(Dictionary<string, string> fields, Dictionary<string, int> lines, string key)
            {
                lineNumber = lines[key];
                return WholeNumber(fields[key], key);
            }

            // A plain decimal integer as the writers write them: no sign but
            // "-", no leading zeros, within 32 bits.
            private int WholeNumber(string text, string key)
            {
                int value;
                bool plain = text.Length > 0 && text.Length <= 11 &&
                             int.TryParse(text, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out value) &&
                             IntegerText(value) == text;
                if (!plain) throw Error(key + " \"" + Shorten(text) + "\" is not a whole number");
                return int.Parse(text, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture);
            }

            private double Number(string text, string key)
            {
                double value;
                if (!DoubleText.TryParse(text, out value) || double.IsNaN(value) || double.IsInfinity(value))
                {
                    throw Error(key + " \"" + Shorten(text) + "\" is not a finite number");
                }
                return value;
            }

            private static string Shorten(string text)
            {
                return text.Length <= 60 ? text : text.Substring(0, 57) + "...";
            }
        }
    }

    /// <summary>A file is not a capture as the clients write them; the message names the line.</summary>
    [Serializable]
    public class CaptureFormatException : FormatException
    {
        /// <summary>The 1-based number of the line at fault.</summary>
        public int LineNumber { get; private set; }

        /// <summary>A fault at <paramref name="lineNumber"/>, described by <paramref name="message"/>.</summary>
        public CaptureFormatException(string message, int lineNumber)
            : base(message)
        {
            LineNumber = lineNumber;
        }
    }
}
