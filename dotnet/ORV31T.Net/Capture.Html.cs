// The capture as one self-contained HTML page, exactly as orv31t writes it:
// the page template (built from viewer/page and carried in this assembly)
// with the capture's data block in place of its marker.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace Orv31t
{
    public sealed partial class Capture
    {
        private const string TemplateResource = "capture-template.html";
        private const string CaptureMarker = "<!--@CAPTURE@-->";
        // The compact form: each distinct value once in a table, and each
        // sample as a 16-bit index into it.
        private const int LargestTable = 65536;
        private const int SamplesPerCodeChunk = 32768;
        // The fallback, for more distinct values: the values themselves.
        private const int ValuesPerChunk = 8192;
        private const int ValuesPerLine = 16;

        private static string template;

        /// <summary>
        /// Writes the capture to <paramref name="path"/> as one self-contained
        /// HTML page, as <c>orv31t record --html</c> does: a zoomable chart with
        /// the trigger marked, statistics, and the header fields (writer line
        /// <see cref="WriterName"/>); every value exactly. It loads nothing from
        /// the network (docs/viewer.md). Written as <see cref="WriteCsv(string)"/>
        /// writes a file.
        /// </summary>
        /// <exception cref="IOException">The file could not be written.</exception>
        /// <exception cref="UnauthorizedAccessException">No permission to write there.</exception>
        public void WriteHtml(string path)
        {
            SafeFile.Write(path, stream => WriteHtml(stream));
        }

        /// <summary>Writes the page to <paramref name="stream"/> (UTF-8), which stays open.</summary>
        public void WriteHtml(Stream stream)
        {
            if (stream == null) throw new ArgumentNullException("stream");
            var writer = new StreamWriter(stream, FileEncoding, 65536);
            WriteHtml(writer);
            writer.Flush();
        }

        /// <summary>Writes the page to <paramref name="writer"/>.</summary>
        public void WriteHtml(TextWriter writer)
        {
            if (writer == null) throw new ArgumentNullException("writer");
            WritePage(writer, HeaderFields(WriterName), values);
        }

        // The page of these header fields, written as they are, and values.
        // The capture page tests write fields through here that no capture
        // holds (a writer line with control characters, to show the escaping).
        internal static void WritePage(TextWriter writer, IEnumerable<KeyValuePair<string, string>> fields, double[] values)
        {
            string page = Template();
            int marker = page.IndexOf(CaptureMarker, StringComparison.Ordinal);
            writer.Write(page.Substring(0, marker));
            WriteDataBlock(writer, fields, values);
            writer.Write(page.Substring(marker + CaptureMarker.Length));
        }

        private static void WriteDataBlock(TextWriter writer, IEnumerable<KeyValuePair<string, string>> fields,
                                           double[] values)
        {
            var text = new StringBuilder(70000);
            text.Append("<script>window.ORV31T_CAPTURE = {\"metadata\": [");
            bool first = true;
            foreach (var field in fields)
            {
                if (!first) text.Append(',');
                first = false;
                text.Append("\n[").Append(StringLiteral(field.Key)).Append(", ").Append(StringLiteral(field.Value)).Append(']');
            }
            text.Append("],\n\"table\": [");

            // Distinct by bit pattern, in order of first appearance.
            var codes = new Dictionary<long, int>();
            var table = new List<double>();
            var indexes = new ushort[values.Length];
            bool compact = true;
            for (int i = 0; i < values.Length && compact; ++i)
            {
                long bits = BitConverter.DoubleToInt64Bits(values[i]);
                int code;
                if (!codes.TryGetValue(bits, out code))
                {
                    if (table.Count == LargestTable)
                    {
                        compact = false;
                        break;
                    }
                    code = table.Count;
                    codes.Add(bits, code);
                    table.Add(values[i]);
                }
                indexes[i] = (ushort)code;
            }

            if (compact)
            {
                for (int i = 0; i < table.Count; ++i)
                {
                    if (i > 0) text.Append(i % ValuesPerLine == 0 ? ",\n" : ",");
                    text.Append(DoubleText.JavaScriptLiteral(table[i]));
                    if (text.Length >= 65536)
                    {
                        writer.Write(text.ToString());
                        text.Clear();
                    }
                }
            }
            text.Append("],\n\"codeChunks\": [], \"valueChunks\": []};</script>\n");
            writer.Write(text.ToString());
            text.Clear();

            if (compact)
            {
                var bytes = new byte[SamplesPerCodeChunk * 2];
                for (int start = 0; start < values.Length; start += SamplesPerCodeChunk)
                {
                    int samples = Math.Min(SamplesPerCodeChunk, values.Length - start);
                    for (int i = 0; i < samples; ++i)
                    {
                        ushort code = indexes[start + i];
                        bytes[2 * i] = (byte)code;
                        bytes[2 * i + 1] = (byte)(code >> 8);
                    }
                    writer.Write("<script>ORV31T_CAPTURE.codeChunks.push(\"");
                    writer.Write(Convert.ToBase64String(bytes, 0, samples * 2));
                    writer.Write("\");</script>\n");
                }
                return;
            }

            for (int i = 0; i < values.Length; ++i)
            {
                int inChunk = i % ValuesPerChunk;
                if (inChunk == 0) text.Append("<script>ORV31T_CAPTURE.valueChunks.push([");
                text.Append(DoubleText.JavaScriptLiteral(values[i]));
                if (inChunk == ValuesPerChunk - 1 || i + 1 == values.Length)
                {
                    text.Append("]);</script>\n");
                }
                else
                {
                    text.Append(inChunk % ValuesPerLine == ValuesPerLine - 1 ? ",\n" : ",");
                }
                if (text.Length >= 65536)
                {
                    writer.Write(text.ToString());
                    text.Clear();
                }
            }
            writer.Write(text.ToString());
        }

        // A JavaScript string literal (JSON's escapes) that cannot end the
        // script element it sits in.
        private static string StringLiteral(string value)
        {
            var literal = new StringBuilder(value.Length + 2);
            literal.Append('"');
            foreach (char c in value)
            {
                if (c == '"' || c == '\\')
                {
                    literal.Append('\\').Append(c);
                }
                else if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
                {
                    literal.Append('\\').Append("bfnrt"["\b\f\n\r\t".IndexOf(c)]);
                }
                else if (c < 0x20 || c == '<' || c == '>' || c == '&')
                {
                    literal.Append("\\u").Append(((int)c).ToString("x4"));
                }
                else
                {
                    literal.Append(c);
                }
            }
            return literal.Append('"').ToString();
        }

        private static string Template()
        {
            string page = template;
            if (page != null) return page;
            using (Stream stream = typeof(Capture).Assembly.GetManifestResourceStream(TemplateResource))
            {
                if (stream == null)
                {
                    throw new InvalidOperationException("this ORV31T.Net.dll was built without the capture page template (" +
                                                        TemplateResource + "); build it with `make dotnet`");
                }
                using (var reader = new StreamReader(stream, FileEncoding))
                {
                    page = reader.ReadToEnd();
                }
            }
            if (page.IndexOf(CaptureMarker, StringComparison.Ordinal) < 0)
            {
                throw new InvalidOperationException("the capture page template has no " + CaptureMarker + " marker");
            }
            template = page;
            return page;
        }
    }
}
