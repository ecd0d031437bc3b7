// A capture read back from a CSV file that orv31t, the Python package or
// this package wrote. Each line is checked as it is read, against the lines
// before it, so that a refusal names the first line at fault; no line is
// held beyond its length limit, so an endless input is refused, not stored.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace Orv31t
{
    public sealed partial class Capture
    {
        // The longest line a reader takes, not counting its line end: far
        // above any line a writer makes.
        private const int LongestLine = 65536;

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
            using (var stream = new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.Read, 65536))
            {
                return Load(stream, path);
            }
        }

        /// <summary>Reads a capture from <paramref name="stream"/>, which stays open, as <see cref="Load(string)"/> does.</summary>
        public static Capture Load(Stream stream)
        {
            if (stream == null) throw new ArgumentNullException("stream");
            return Load(stream, null);
        }

        /// <summary>Reads a capture from <paramref name="reader"/>, as <see cref="Load(string)"/> does.</summary>
        public static Capture Load(TextReader reader)
        {
            if (reader == null) throw new ArgumentNullException("reader");
            return Load(reader, null);
        }

        // Bytes are taken as the characters of the same codes, so that a byte
        // above 127 is refused as not ASCII at its own line.
        private static Capture Load(Stream stream, string source)
        {
            return Load(new Loader(stream, source));
        }

        private static Capture Load(TextReader reader, string source)
        {
            return Load(new Loader(reader, source));
        }

        private static Capture Load(Loader loader)
        {
            try
            {
                return loader.Read();
            }
            catch (DecoderFallbackException)
            {
                throw loader.Error("is not ASCII text");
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

            // The header as read so far.
            private int? serial;
            private int deviceType, clockMode, interval, count;
            private int? triggerKind, triggerSetting, triggerIndex;
            private double? triggerLevel, samplePeriod;
            private string unit, libraryVersion, writer;
            private DateTime recordedUtc;

            public Loader(TextReader reader, string source)
            {
                lines = new Lines(reader, null, this);
                this.source = source;
            }

            public Loader(Stream stream, string source)
            {
                lines = new Lines(null, stream, this);
                this.source = source;
            }

            public CaptureFormatException Error(string problem)
            {
                string where = (source != null ? source + ": " : "") + "line " + lineNumber;
                return new CaptureFormatException(where + ": " + problem, lineNumber);
            }

            // The next line, null at the end of the file (lineNumber is then
            // the number the next line would have). What names the line in a
            // refusal.
            private string Next(string what)
            {
                ++lineNumber;
                string line = lines.Read();
                if (line != null) CheckAscii(line, what);
                return line;
            }

            private void CheckAscii(string line, string what)
            {
                for (int i = 0; i < line.Length; ++i)
                {
                    if (line[i] > 127)
                    {
                        throw Error((what != null ? what + ": " : "") + "the line holds a character that is not ASCII (U+" +
                                    ((int)line[i]).ToString("X4") + " at character " + (i + 1) + ")");
                    }
                }
            }

            public Capture Read()
            {
                string title = Next("the first line");
                if (title == null) throw Error("the file is empty");
                if (title != FirstLine) throw Error("the first line must be \"" + FirstLine + "\", found \"" + Shorten(title) + "\"");
                string held = null; // a line read ahead, where a file has no unit line
                foreach (string key in Keys)
                {
                    string line = held ?? Next(key);
                    held = null;
                    if (line == null) throw Error("the file ends before the \"" + key + "\" header line");
                    string prefix = "# " + key + ": ";
                    if (!line.StartsWith(prefix, StringComparison.Ordinal))
                    {
                        // Files from before the unit line: the next key comes here.
                        if (key == "unit")
                        {
                            held = line;
                            continue;
                        }
                        throw Error("expected \"" + prefix + "...\", found \"" + Shorten(line) + "\"");
                    }
                    Field(key, line.Substring(prefix.Length));
                }

                string columns = ColumnRow(triggerKind.HasValue, samplePeriod.HasValue);
                string row = Next("the column row");
                if (row == null) throw Error("the file ends before the column row");
                if (row != columns)
                {
                    throw Error("the column row must be \"" + columns + "\" (from the header), found \"" + Shorten(row) + "\"");
                }
                double[] values = ReadRows();
                if (values.Length == 0) throw Error("the capture holds no samples");
                if (triggerIndex >= values.Length)
                {
                    throw Error("trigger_index " + triggerIndex.Value + " names no sample: the capture holds " + values.Length);
                }
                return new Capture(values, serial, deviceType, clockMode, interval, count, triggerKind, triggerLevel,
                                   triggerSetting, triggerIndex, samplePeriod, unit, recordedUtc, libraryVersion, writer);
            }

            // One header value, checked against the fields before it.
            private void Field(string key, string text)
            {
                switch (key)
                {
                case "serial":
                    serial = text == "unknown" ? (int?)null : Integer(key, text, int.MinValue, int.MaxValue, "");
                    break;
                case "device_type":
                    deviceType = Integer(key, text, 0, 1, "");
                    break;
                case "clock_mode":
                    clockMode = Integer(key, text, 0, Limits.ClockModeMax, "");
                    break;
                case "interval":
                    interval = clockMode == Limits.ClockModeInterval
                                   ? Integer(key, text, Limits.MinInterval(deviceType), Limits.MaxInterval,
                                             " in clock mode 0 on device type " + deviceType)
                                   : Integer(key, text, int.MinValue, int.MaxValue, "");
                    break;
                case "count":
                    count = Integer(key, text, Limits.MinCount, Limits.MemorySize(deviceType), SampleMemory());
                    break;
                case "trigger_kind":
                    triggerKind = text == "none" ? (int?)null : Integer(key, text, 0, Limits.TriggerKindMax, "");
                    break;
                case "trigger_level":
                    bool usesLevel = triggerKind.HasValue && Limits.TriggerKindUsesLevel(triggerKind.Value);
                    if (usesLevel == (text == "none"))
                    {
                        throw Error(usesLevel ? "trigger_level none must be a number: trigger kind " + triggerKind.Value + " uses a level"
                                              : "trigger_level " + Shorten(text) + " must be none: " +
                                                    (triggerKind.HasValue ? "trigger kind " + triggerKind.Value + " uses no level"
                                                                          : "the capture is untriggered"));
                    }
                    triggerLevel = usesLevel ? Finite(key, text) : (double?)null;
                    break;
                case "trigger_setting":
                    triggerSetting = TriggerInteger(key, text, Limits.TriggerSettingMin, Limits.TriggerSettingMax, "");
                    break;
                case "trigger_index":
                    triggerIndex = TriggerInteger(key, text, 0, Limits.MemorySize(deviceType) - 1, SampleMemory());
                    break;
                case "sample_period":
                    samplePeriod = text == "none" ? (double?)null : Finite(key, text);
                    if (samplePeriod <= 0.0) throw Error("sample_period " + Shorten(text) + " is not a positive number of seconds");
                    break;
                case "unit":
                    unit = text == "none" ? null : text;
                    if (unit != null && UnitProblem(unit) != null) throw Error("unit " + UnitProblem(unit));
                    break;
                case "recorded_utc":
                    recordedUtc = RecordedTime(text);
                    break;
                default: // library_version, writer
                    string problem = HeaderTextProblem(text);
                    if (problem != null) throw Error(key + " " + problem);
                    if (key == "writer") writer = text;
                    else libraryVersion = text;
                    break;
                }
            }

            private string SampleMemory()
            {
                return " (the sample memory of device type " + deviceType + ")";
            }

            // An integer as the writers write them: 0 or -?[1-9][0-9]*.
            private int Integer(string key, string text, int lowest, int highest, string why)
            {
                bool negative = text.StartsWith("-", StringComparison.Ordinal);
                int start = negative ? 1 : 0;
                bool plain = text.Length > start && (text[start] != '0' || text == "0");
                long value = 0;
                for (int i = start; plain && i < text.Length; ++i)
                {
                    plain = text[i] >= '0' && text[i] <= '9';
                    if (value < 1000000000000L) value = value * 10 + (text[i] - '0'); // beyond, any range is left
                }
                if (!plain) throw Error(key + " \"" + Shorten(text) + "\" is not a whole number");
                if (negative) value = -value;
                if (value < lowest || value > highest)
                {
                    throw Error(key + " " + Shorten(text) + " is outside " + lowest + ".." + highest + why);
                }
                return (int)value;
            }

            // trigger_setting and trigger_index: numbers exactly when trigger_kind is one.
            private int? TriggerInteger(string key, string text, int lowest, int highest, string why)
            {
                if (!triggerKind.HasValue)
                {
                    if (text == "none") return null;
                    throw Error(key + " " + Shorten(text) + " must be none: the capture is untriggered (trigger_kind none)");
                }
                if (text == "none")
                {
                    throw Error(key + " none must be a number: the capture is triggered (trigger_kind " + triggerKind.Value + ")");
                }
                return Integer(key, text, lowest, highest, why);
            }

            private double Finite(string key, string text)
            {
                double value;
                DoubleText.ParseResult result = DoubleText.Parse(text, 0, text.Length, out value);
                if (result == DoubleText.ParseResult.Number && !double.IsNaN(value) && !double.IsInfinity(value)) return value;
                throw Error(key + " \"" + Shorten(text) + "\" " +
                            (result == DoubleText.ParseResult.Number ? "is not a finite number" : NumberProblem(result, "a finite number")));
            }

            private static string NumberProblem(DoubleText.ParseResult result, string expected)
            {
                switch (result)
                {
                case DoubleText.ParseResult.Overflow:
                    return "is beyond the largest double: it would read as infinity";
                case DoubleText.ParseResult.Underflow:
                    return "is below the smallest double: it would read as 0";
                default:
                    return "is not " + expected;
                }
            }

            // YYYY-MM-DDTHH:MM:SSZ naming a real time: years 0001 to 9999 of the
            // Gregorian calendar, no leap second.
            private DateTime RecordedTime(string text)
            {
                const string Form = "dddd-dd-ddTdd:dd:ddZ";
                bool formed = text.Length == Form.Length;
                for (int i = 0; formed && i < Form.Length; ++i)
                {
                    formed = Form[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == Form[i];
                }
                if (!formed) throw Error("recorded_utc \"" + Shorten(text) + "\" is not YYYY-MM-DDTHH:MM:SSZ");
                Func<int, int, int> number = (start, length) => {
                    int value = 0;
                    for (int i = start; i < start + length; ++i) value = value * 10 + (text[i] - '0');
                    return value;
                };
                int year = number(0, 4), month = number(5, 2), day = number(8, 2);
                int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
                if (year < 1 || month < 1 || month > 12 || day < 1 || day > DateTime.DaysInMonth(year, month) || hour > 23 ||
                    minute > 59 || second > 59)
                {
                    throw Error("recorded_utc " + text + " is not a real UTC time (years 0001 to 9999, no leap second)");
                }
                return new DateTime(year, month, day, hour, minute, second, DateTimeKind.Utc);
            }

            private double[] ReadRows()
            {
                var values = new double[4096];
                int count = 0;
                var rows = new Rows(this);
                int length;
                while (true)
                {
                    ++lineNumber;
                    if ((length = lines.ReadLine()) < 0) break;
                    double value;
                    if (!rows.Quick(lines.Text, lines.Start, lines.Start + length, out value))
                    {
                        // Whatever the quick path doubts is decided, and refused, here.
                        string line = new string(lines.Text, lines.Start, length);
                        CheckAscii(line, null);
                        value = rows.Checked(line, count);
                    }
                    if (count == values.Length) Array.Resize(ref values, count * 2);
                    values[count++] = value;
                    rows.Advance();
                }
                Array.Resize(ref values, count);
                return values;
            }

            // The rows' cells. Quick takes a row as it most often is, straight
            // from the line's characters: the index and from_trigger cells as
            // the texts of counters, the time as its writer writes it, a value
            // text seen before from the cache. Checked decides any row.
            private sealed class Rows
            {
                private readonly Loader loader;
                private readonly bool triggered, timed;
                private readonly long trigger;
                private readonly double period;
                private readonly string cellCount;
                private readonly ValueCache parsed = new ValueCache();
                private readonly Counter index = new Counter(0), fromTrigger;
                private readonly char[] time = new char[DoubleText.LongestText];
                private int row;

                public Rows(Loader loader)
                {
                    this.loader = loader;
                    triggered = loader.triggerIndex.HasValue;
                    timed = loader.samplePeriod.HasValue;
                    trigger = loader.triggerIndex ?? 0;
                    period = loader.samplePeriod ?? 0.0;
                    fromTrigger = new Counter(-trigger);
                    int columns = 2 + (triggered ? 1 : 0) + (timed ? 1 : 0);
                    cellCount = "expected " + columns + " comma-separated cells, found \"";
                }

                public void Advance()
                {
                    ++row;
                    index.Increment();
                    if (triggered) fromTrigger.Increment();
                }

                public bool Quick(char[] text, int start, int end, out double value)
                {
                    value = 0.0;
                    int any = 0;
                    for (int i = start; i < end; ++i) any |= text[i];
                    if (any > 127) return false;
                    int comma = Comma(text, start, end);
                    if (comma < 0 || !index.Is(text, start, comma)) return false;
                    start = comma + 1;
                    if (triggered)
                    {
                        comma = Comma(text, start, end);
                        if (comma < 0 || !fromTrigger.Is(text, start, comma)) return false;
                        start = comma + 1;
                    }
                    if (timed)
                    {
                        comma = Comma(text, start, end);
                        if (comma < 0) return false;
                        double expected = row * period, written;
                        if (!(Short(text, start, comma, out written) &&
                              BitConverter.DoubleToInt64Bits(written) == BitConverter.DoubleToInt64Bits(expected)))
                        {
                            int length = DoubleText.Write(expected, time, 0);
                            if (comma - start != length) return false;
                            for (int i = 0; i < length; ++i)
                            {
                                if (text[start + i] != time[i]) return false;
                            }
                        }
                        start = comma + 1;
                    }
                    if (Comma(text, start, end) >= 0) return false;
                    return parsed.TryValue(text, start, end, out value);
                }

                private static readonly double[] Tens = {
                    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
                };

                // A plain number of at most 15 digits and a small exponent
                // ("2.09715", "1e-06"): both factors exact, so one operation
                // rounds it as DoubleText.Parse does. False for any other text.
                private static bool Short(char[] text, int start, int end, out double value)
                {
                    value = 0.0;
                    long whole = 0;
                    int digits = 0, scale = 0, at = start;
                    for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) whole = whole * 10 + (text[at] - '0');
                    if (digits == 0) return false;
                    if (at < end && text[at] == '.')
                    {
                        int point = ++at;
                        for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) whole = whole * 10 + (text[at] - '0');
                        if (at == point) return false;
                        scale = point - at;
                    }
                    if (digits > 15) return false;
                    if (at < end && text[at] == 'e')
                    {
                        if (end - at != 4 || (text[at + 1] != '-' && text[at + 1] != '+')) return false;
                        char tens = text[at + 2], ones = text[at + 3];
                        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
                        int exponent = (tens - '0') * 10 + (ones - '0');
                        scale += text[at + 1] == '-' ? -exponent : exponent;
                        at = end;
                    }
                    if (at != end || scale < -22 || scale > 22) return false;
                    value = scale >= 0 ? whole * Tens[scale] : whole / Tens[-scale];
                    return true;
                }

                private static int Comma(char[] text, int start, int end)
                {
                    for (int i = start; i < end; ++i)
                    {
                        if (text[i] == ',') return i;
                    }
                    return -1;
                }

                public double Checked(string line, int index)
                {
                    int start = 0;
                    int end = line.IndexOf(',');
                    if (end < 0) throw loader.Error(cellCount + Shorten(line) + "\"");
                    if (!SameInteger(line, start, end, index))
                    {
                        throw loader.Error("index must be " + index + ", found \"" + Cell(line, start, end) + "\"");
                    }
                    start = end + 1;
                    if (triggered)
                    {
                        end = line.IndexOf(',', start);
                        if (end < 0) throw loader.Error(cellCount + Shorten(line) + "\"");
                        if (!SameInteger(line, start, end, index - trigger))
                        {
                            throw loader.Error("from_trigger must be " + IntegerText(index - trigger) + ", found \"" +
                                               Cell(line, start, end) + "\"");
                        }
                        start = end + 1;
                    }
                    if (timed)
                    {
                        end = line.IndexOf(',', start);
                        if (end < 0) throw loader.Error(cellCount + Shorten(line) + "\"");
                        // index × sample_period, one IEEE multiplication; written in
                        // the shortest form (older Python writers wrote "0.0").
                        double time = index * period;
                        string expected = DoubleText.Format(time);
                        double written;
                        if (!SameText(line, start, end, expected) &&
                            !(DoubleText.Parse(line, start, end, out written) == DoubleText.ParseResult.Number &&
                              BitConverter.DoubleToInt64Bits(written) == BitConverter.DoubleToInt64Bits(time)))
                        {
                            throw loader.Error("time must be " + expected + " (index × sample_period), found \"" +
                                               Cell(line, start, end) + "\"");
                        }
                        start = end + 1;
                    }
                    if (line.IndexOf(',', start) >= 0) throw loader.Error(cellCount + Shorten(line) + "\"");
                    double value;
                    DoubleText.ParseResult result = DoubleText.Parse(line, start, line.Length, out value);
                    if (result != DoubleText.ParseResult.Number)
                    {
                        throw loader.Error("value \"" + Cell(line, start, line.Length) + "\" " + NumberProblem(result, "a number"));
                    }
                    parsed.Keep(line, start, value);
                    return value;
                }
            }

            // A whole number and its plain decimal text, counted up one at a
            // time so that no row pays for a division.
            private sealed class Counter
            {
                private readonly char[] digits = new char[24]; // right-aligned, a '-' before them when negative
                private int first;
                private long value;

                public Counter(long start)
                {
                    value = start;
                    Spell();
                }

                private void Spell()
                {
                    string text = IntegerText(value);
                    first = digits.Length - text.Length;
                    text.CopyTo(0, digits, first, text.Length);
                }

                public void Increment()
                {
                    ++value;
                    if (value <= 0)
                    {
                        Spell(); // rare: rows before a trigger point
                        return;
                    }
                    int at = digits.Length - 1;
                    while (digits[at] == '9') digits[at--] = '0';
                    if (at < first)
                    {
                        first = at;
                        digits[at] = '1';
                    }
                    else
                    {
                        ++digits[at];
                    }
                }

                public bool Is(char[] text, int start, int end)
                {
                    if (end - start != digits.Length - first) return false;
                    for (int i = first; i < digits.Length; ++i, ++start)
                    {
                        if (text[start] != digits[i]) return false;
                    }
                    return true;
                }
            }

            // Lines ending in "\n" (a "\r" before it dropped), each at most
            // LongestLine characters; a longer one is refused as soon as it
            // passes the limit, so no more than one line is ever held.
            private sealed class Lines
            {
                private readonly TextReader reader;
                private readonly Stream stream;
                private readonly Loader loader;
                private readonly char[] buffer = new char[65536];
                private readonly byte[] bytes;
                private readonly char[] line = new char[LongestLine + 1]; // room for a "\r" before the "\n"
                private int position, filled;
                private bool ended;

                public Lines(TextReader reader, Stream stream, Loader loader)
                {
                    this.reader = reader;
                    this.stream = stream;
                    this.loader = loader;
                    if (stream != null) bytes = new byte[buffer.Length];
                }

                // The last line ReadLine read: Text[Start, Start + its length).
                public char[] Text { get; private set; }
                public int Start { get; private set; }

                // The next line, or null at the end of the input.
                public string Read()
                {
                    int length = ReadLine();
                    return length < 0 ? null : new string(Text, Start, length);
                }

                private void Fill()
                {
                    position = 0;
                    if (stream == null)
                    {
                        filled = Math.Max(reader.Read(buffer, 0, buffer.Length), 0);
                    }
                    else
                    {
                        filled = Math.Max(stream.Read(bytes, 0, bytes.Length), 0);
                        for (int i = 0; i < filled; ++i) buffer[i] = (char)bytes[i];
                    }
                    ended = filled == 0;
                }

                // The length of the next line, or -1 at the end of the input.
                public int ReadLine()
                {
                    // Most lines lie whole in the buffer: no copy.
                    if (position < filled)
                    {
                        int at = position;
                        while (at < filled && buffer[at] != '\n') ++at;
                        if (at < filled && at - position <= LongestLine + 1)
                        {
                            int length = at - position;
                            Text = buffer;
                            Start = position;
                            position = at + 1;
                            return Finish(length);
                        }
                    }
                    return Gather();
                }

                private int Finish(int length)
                {
                    if (length > 0 && Text[Start + length - 1] == '\r') --length;
                    if (length > LongestLine) throw TooLong();
                    if (length == 0) throw loader.Error("empty line");
                    return length;
                }

                // A line that runs past the buffer, gathered into its own.
                private int Gather()
                {
                    int length = 0;
                    bool started = false;
                    while (true)
                    {
                        if (position == filled)
                        {
                            if (!ended) Fill();
                            if (ended)
                            {
                                if (!started) return -1;
                                if (length > LongestLine) throw TooLong();
                                throw loader.Error("the file is cut short: its last line has no line end");
                            }
                        }
                        started = true;
                        int room = line.Length - length;
                        // One character past the room: a "\n" right after a full line ends it.
                        int window = Math.Min(filled - position, room + 1);
                        int newline = Array.IndexOf(buffer, '\n', position, window);
                        int take = newline >= 0 ? newline - position : Math.Min(window, room);
                        Array.Copy(buffer, position, line, length, take);
                        length += take;
                        position += take;
                        if (newline >= 0)
                        {
                            ++position;
                            break;
                        }
                        if (length == line.Length && position < filled) throw TooLong();
                    }
                    Text = line;
                    Start = 0;
                    return Finish(length);
                }

                private CaptureFormatException TooLong()
                {
                    return loader.Error("the line is longer than " + LongestLine + " characters");
                }
            }

            // Each distinct value text read once (an instrument's samples take
            // at most 65,536 values): texts as short as a writer's, found by
            // a hash of their characters in an open-addressed table at most
            // half full, so a row costs neither a string nor a parse.
            private sealed class ValueCache
            {
                private const int LongestKept = 32, Most = 65536, SlotBits = 17;
                private readonly int[] slots = new int[1 << SlotBits]; // entry + 1, 0 for none
                private readonly char[] texts = new char[Most * LongestKept];
                private readonly int[] lengths = new int[Most];
                private readonly double[] values = new double[Most];
                private int count;

                private static int Slot(char[] text, int start, int end)
                {
                    uint hash = 2166136261;
                    for (int i = start; i < end; ++i) hash = (hash ^ text[i]) * 16777619;
                    return (int)((hash * 2654435769u) >> (32 - SlotBits));
                }

                public bool TryValue(char[] text, int start, int end, out double value)
                {
                    int length = end - start;
                    if (length <= LongestKept)
                    {
                        for (int slot = Slot(text, start, end);; slot = (slot + 1) & (slots.Length - 1))
                        {
                            int entry = slots[slot] - 1;
                            if (entry < 0) break;
                            if (lengths[entry] != length) continue;
                            int at = entry * LongestKept, i = 0;
                            while (i < length && texts[at + i] == text[start + i]) ++i;
                            if (i == length)
                            {
                                value = values[entry];
                                return true;
                            }
                        }
                    }
                    value = 0.0;
                    return false;
                }

                // Keeps line[start..] read as value, if there is room.
                public void Keep(string line, int start, double value)
                {
                    int length = line.Length - start;
                    if (length > LongestKept || count == Most) return;
                    char[] text = line.ToCharArray(start, length);
                    double known;
                    if (TryValue(text, 0, length, out known)) return;
                    int slot = Slot(text, 0, length);
                    while (slots[slot] != 0) slot = (slot + 1) & (slots.Length - 1);
                    text.CopyTo(texts, count * LongestKept);
                    lengths[count] = length;
                    values[count] = value;
                    slots[slot] = ++count;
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
                return Shorten(line.Substring(start, Math.Min(end - start, 61)));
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
