// The capture file case book every reader shares (tests/capture-files), and
// what it cannot hold: an input without end, and numbers of many thousand digits.
using System;
using System.Collections.Generic;
using System.IO;
using System.Numerics;
using System.Text;

namespace Orv31t.Tests
{
    internal static class CaseBookTests
    {
        private static string folder;

        public static void Register(Runner runner, string repository)
        {
            folder = Path.Combine(repository, "tests/capture-files");
            runner.Add("the case book: each file accepted and written back as named, or refused at its line", CaseBook);
            runner.Add("the line limit, with either line end, however the input arrives in pieces", LineLimit);
            runner.Add("an input without end is refused at its first overlong line, not read to the end", Endless);
            runner.Add("values of 60,000 digits read as the nearest double, ties to even", LongDigits);
        }

        // Every case is run; all disagreements come out in one message.
        private static void CaseBook()
        {
            var failures = new List<string>();
            int cases = 0;
            foreach (string row in File.ReadAllLines(Path.Combine(folder, "cases.tsv")))
            {
                if (row.Length == 0 || row[0] == '#') continue;
                string[] cells = row.Split('\t');
                ++cases;
                string problem = cells.Length == 4 ? Disagreement(cells[0], cells[1], cells[2], cells[3]) : "not four cells";
                if (problem != null) failures.Add((cells.Length == 4 ? cells[0] : row) + ": " + problem);
            }
            Assert.True(cases > 0, "the case book holds cases");
            Assert.True(failures.Count == 0,
                        failures.Count + " of " + cases + " cases disagree:\n  " + string.Join("\n  ", failures.ToArray()));
        }

        // What is wrong with the binding's verdict on one file, or null.
        private static string Disagreement(string file, string verdict, string line, string expected)
        {
            if (verdict != "accept" && verdict != "refuse") return "unknown verdict " + verdict;
            Capture capture;
            try
            {
                capture = Capture.Load(Path.Combine(folder, file));
            }
            catch (CaptureFormatException error)
            {
                if (verdict == "accept") return "refused: " + error.Message;
                if (error.LineNumber.ToString() != line || !error.Message.Contains("line " + line + ": "))
                {
                    return "refused at line " + error.LineNumber + ", expected line " + line + ": " + error.Message;
                }
                if (!error.Message.Contains(expected)) return "the message lacks \"" + expected + "\": " + error.Message;
                return null;
            }
            catch (Exception other)
            {
                return "threw " + other.GetType().Name + ": " + other.Message;
            }
            if (verdict == "refuse") return "accepted, expected a refusal at line " + line + " (\"" + expected + "\")";

            var written = new MemoryStream();
            capture.WriteCsv(written);
            string[] ours = Encoding.ASCII.GetString(written.ToArray()).Split('\n');
            string[] theirs = Encoding.ASCII.GetString(File.ReadAllBytes(Path.Combine(folder, expected))).Split('\n');
            for (int i = 0; i < Math.Max(ours.Length, theirs.Length); ++i)
            {
                string want = i < theirs.Length ? theirs[i] : "(no line)", got = i < ours.Length ? ours[i] : "(no line)";
                bool writerLine = want.StartsWith("# writer: ", StringComparison.Ordinal) &&
                                  got.StartsWith("# writer: ", StringComparison.Ordinal);
                if (want != got && !writerLine)
                {
                    return "written back, line " + (i + 1) + " is \"" + Shown(got) + "\", " + expected + " has \"" + Shown(want) + "\"";
                }
            }
            return null;
        }

        private static string Shown(string line)
        {
            return line.Length <= 80 ? line : line.Substring(0, 77) + "...";
        }

        // A text handed out in pieces of at most `piece` characters.
        private sealed class PieceReader : TextReader
        {
            private readonly string text;
            private readonly int piece;
            private int position;

            public PieceReader(string text, int piece)
            {
                this.text = text;
                this.piece = piece;
            }

            public override int Read(char[] buffer, int index, int count)
            {
                int length = Math.Min(Math.Min(count, piece), text.Length - position);
                text.CopyTo(position, buffer, index, length);
                position += length;
                return length;
            }

            public override int Read()
            {
                return position < text.Length ? text[position++] : -1;
            }

            public override int Peek()
            {
                return position < text.Length ? text[position] : -1;
            }
        }

        // Line 18 of 65,536 characters is taken, of 65,537 refused; a "\r"
        // before the "\n" is the line end's, not the line's.
        private static void LineLimit()
        {
            foreach (int length in new[] { 65536, 65537 })
            {
                foreach (string end in new[] { "\n", "\r\n" })
                {
                    string row = "1,0." + new string('0', length - 4);
                    string text = (Header + "0,1\n" + row + "\n2,5e-324\n").Replace("\n", end);
                    foreach (int piece in new[] { 1, 4093, 1 << 20 })
                    {
                        string what = length + " characters, " + (end == "\n" ? "LF" : "CRLF") + ", pieces of " + piece;
                        if (length == 65536)
                        {
                            Capture capture = Capture.Load(new PieceReader(text, piece));
                            Assert.SameBits(new[] { 1.0, 0.0, 5e-324 }, capture.Values, what);
                            continue;
                        }
                        var error = Assert.Throws<CaptureFormatException>(() => Capture.Load(new PieceReader(text, piece)), what);
                        Assert.True(error.LineNumber == 18 && error.Message.Contains("65536"), what + ": " + error.Message);
                    }
                }
            }
        }

        // A stream that never ends: a prefix, then one byte over and over.
        private sealed class EndlessStream : Stream
        {
            private readonly byte[] prefix;
            private readonly byte fill;

            public EndlessStream(string prefix, byte fill)
            {
                this.prefix = Encoding.ASCII.GetBytes(prefix);
                this.fill = fill;
            }

            public long Served { get; private set; }

            public override int Read(byte[] buffer, int offset, int count)
            {
                for (int i = 0; i < count; ++i, ++Served)
                {
                    buffer[offset + i] = Served < prefix.Length ? prefix[Served] : fill;
                }
                return count;
            }

            public override bool CanRead
            {
                get { return true; }
            }

            public override bool CanSeek
            {
                get { return false; }
            }

            public override bool CanWrite
            {
                get { return false; }
            }

            public override long Length
            {
                get { throw new NotSupportedException(); }
            }

            public override long Position
            {
                get { throw new NotSupportedException(); }
                set { throw new NotSupportedException(); }
            }

            public override void Flush()
            {
            }

            public override long Seek(long offset, SeekOrigin origin)
            {
                throw new NotSupportedException();
            }

            public override void SetLength(long value)
            {
                throw new NotSupportedException();
            }

            public override void Write(byte[] buffer, int offset, int count)
            {
                throw new NotSupportedException();
            }
        }

        private const string Header = "# ORV31T capture\n# serial: 2002\n# device_type: 1\n# clock_mode: 1\n# interval: 5\n" +
                                      "# count: 20\n# trigger_kind: none\n# trigger_level: none\n# trigger_setting: none\n" +
                                      "# trigger_index: none\n# sample_period: none\n# unit: none\n" +
                                      "# recorded_utc: 2024-02-29T23:59:59Z\n# library_version: 1.0.0\n" +
                                      "# writer: orv31t 1.0.0\nindex,value\n";

        private static void Endless()
        {
            var cases = new[] {
                new { Prefix = "", Fill = (byte)0, Line = 1 },                     // zero bytes, no line end ever
                new { Prefix = Header + "0,1\n1,0.", Fill = (byte)'5', Line = 18 }, // a value whose digits never end
            };
            foreach (var c in cases)
            {
                var stream = new EndlessStream(c.Prefix, c.Fill);
                var error = Assert.Throws<CaptureFormatException>(() => Capture.Load(stream), "endless input, line " + c.Line);
                Assert.Equal(c.Line, error.LineNumber, "refused at");
                Assert.True(error.Message.Contains("65536"), "names the limit: " + error.Message);
                // The reader stops within its buffers of the limit, not after reading far ahead.
                Assert.True(stream.Served < c.Prefix.Length + 4 * 65536, "read " + stream.Served + " bytes");
            }
        }

        // Each row is the midpoint between a double and the next one up,
        // written exactly and then carried on to 60,000 digits: with zeros it
        // is a tie (the even neighbour), with a last 1 just above it (the
        // upper one), and one unit of its last place less (…4999…9) just
        // below it (the lower one). Only digits far beyond the first 800 decide.
        private static void LongDigits()
        {
            const int Digits = 60000;
            const int Tie = 0, Above = 1, Below = 2;
            var rows = new List<KeyValuePair<long, int>> {
                new KeyValuePair<long, int>(0, Above),                  // above half the smallest subnormal
                new KeyValuePair<long, int>(1, Tie),                    // 5e-324 and 1e-323: the even one
                new KeyValuePair<long, int>(0xFFFFFFFFFFFFFL, Below),   // the largest subnormal
                new KeyValuePair<long, int>(0xFFFFFFFFFFFFFL, Above),   // the smallest normal
                new KeyValuePair<long, int>(0x7FEFFFFFFFFFFFFEL, Tie),  // below the largest double
                new KeyValuePair<long, int>(0x3FF0000000000000L, Tie),  // 1 and the next: 1
            };
            var random = new Random(20261217);
            var bytes = new byte[8];
            while (rows.Count < 20)
            {
                random.NextBytes(bytes);
                long bits = BitConverter.ToInt64(bytes, 0) & long.MaxValue;
                if (((bits + 1) >> 52) != 0x7FF) rows.Add(new KeyValuePair<long, int>(bits, rows.Count % 3));
            }

            var text = new StringBuilder(Header);
            var expected = new List<double>();
            foreach (var row in rows)
            {
                long bits = row.Key;
                string midpoint = ExactMidpoint(bits);
                if (midpoint.IndexOf('.') < 0) midpoint += ".";
                int pad = Digits - (midpoint.Length - 1);
                double lower = BitConverter.Int64BitsToDouble(bits), upper = BitConverter.Int64BitsToDouble(bits + 1);
                string value;
                double nearest;
                if (row.Value == Tie)
                {
                    value = midpoint + new string('0', pad);
                    nearest = (bits & 1) == 0 ? lower : upper;
                }
                else if (row.Value == Above)
                {
                    value = midpoint + new string('0', pad - 1) + "1";
                    nearest = upper;
                }
                else
                {
                    char[] less = midpoint.ToCharArray();
                    int last = less.Length - 1;
                    while (less[last] == '0' || less[last] == '.') --last;
                    --less[last];
                    for (int i = last + 1; i < less.Length; ++i) less[i] = less[i] == '.' ? '.' : '9';
                    value = new string(less) + new string('9', pad);
                    nearest = lower;
                }
                bool negative = random.Next(2) == 0;
                expected.Add(negative ? -nearest : nearest);
                text.Append(expected.Count - 1).Append(negative ? ",-" : ",").Append(value).Append('\n');
            }
            Capture capture = Capture.Load(new StringReader(text.ToString()));
            Assert.SameBits(expected.ToArray(), capture.Values, "values of 60,000 digits");
        }

        // The exact decimal text of the midpoint between a positive double
        // (or 0) and the next one up.
        private static string ExactMidpoint(long bits)
        {
            int biased = (int)(bits >> 52);
            long mantissa = bits & 0xFFFFFFFFFFFFFL;
            if (biased != 0) mantissa |= 1L << 52;
            int exponent = (biased == 0 ? 1 : biased) - 1075 - 1; // of the midpoint's lowest bit
            var twice = new BigInteger(mantissa) * 2 + 1;
            if (exponent >= 0) return (twice << exponent).ToString();
            string digits = (twice * BigInteger.Pow(5, -exponent)).ToString().PadLeft(-exponent + 1, '0');
            return digits.Substring(0, digits.Length + exponent) + "." + digits.Substring(digits.Length + exponent);
        }
    }
}
