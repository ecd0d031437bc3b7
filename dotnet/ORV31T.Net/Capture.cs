// One capture as every client describes it: the values read back, the
// settings the recording was started with, and what the user stated about
// them (sample period, unit). The same fields, in the same order and with the
// same texts, as orv31t's and the Python package's captures and the capture
// file header (docs/capture-format.md).
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;

namespace Orv31t
{
    /// <summary>
    /// A finished recording with the settings that made it: what
    /// <see cref="Instrument.Record(int, int, int, TimeSpan, double?, string, bool, System.Threading.CancellationToken)"/>
    /// returns and <see cref="Load(string)"/> reads back, written with
    /// <see cref="WriteCsv(string)"/> and <see cref="WriteHtml(string)"/>.
    /// </summary>
    /// <remarks>
    /// <see cref="Values"/> holds every sample in recording order; for a
    /// triggered capture that includes the history before the trigger, and
    /// <c>Values[TriggerIndex.Value]</c> is the trigger sample. A setting that
    /// does not apply is null ("none" in the file).
    /// </remarks>
    public sealed partial class Capture
    {
        private const string RecordedUtcFormat = "yyyy-MM-ddTHH:mm:ssZ";

        /// <summary>The version of this package, "1.0.0": the library version a recording names.</summary>
        public static readonly string PackageVersion = ReadPackageVersion();

        /// <summary>The writer line of every file this package writes: "ORV31T.Net 1.0.0".</summary>
        public static readonly string WriterName = "ORV31T.Net " + PackageVersion;

        private readonly double[] values;

        /// <summary>
        /// A capture of <paramref name="values"/> with these settings. A
        /// triggered capture has <paramref name="triggerKind"/>,
        /// <paramref name="triggerSetting"/> and <paramref name="triggerIndex"/>
        /// (and <paramref name="triggerLevel"/> for kinds 0 to 3); an
        /// untriggered one has none of them.
        /// </summary>
        /// <param name="values">The samples, oldest first (not copied).</param>
        /// <param name="serial">Serial number of the instrument; null when unknown.</param>
        /// <param name="deviceType">Device type of the instrument.</param>
        /// <param name="clockMode">Clock mode as given.</param>
        /// <param name="interval">Interval as given.</param>
        /// <param name="count">Count as given: with a trigger, the samples from the trigger on.</param>
        /// <param name="triggerKind">Trigger kind; null when untriggered.</param>
        /// <param name="triggerLevel">Trigger level as given; null when untriggered or for kinds 4 and 5.</param>
        /// <param name="triggerSetting">Trigger setting; null when untriggered.</param>
        /// <param name="triggerIndex">Index in <paramref name="values"/> of the trigger sample; null when untriggered.</param>
        /// <param name="samplePeriod">Seconds between two samples, when known: a positive finite number.</param>
        /// <param name="unit">Unit of the values, when known: one line of printable ASCII.</param>
        /// <param name="recordedUtc">Start of the recording (to the second); now when null.</param>
        /// <param name="libraryVersion">Version of the package that recorded it; this package's when null.</param>
        /// <param name="writer">Writer line it was read with; this package's when null.</param>
        /// <exception cref="ArgumentNullException"><paramref name="values"/> is null.</exception>
        /// <exception cref="ArgumentException">Settings that a capture file cannot hold as they are.</exception>
        public Capture(double[] values, int? serial, int deviceType, int clockMode, int interval, int count,
                       int? triggerKind = null, double? triggerLevel = null, int? triggerSetting = null,
                       int? triggerIndex = null, double? samplePeriod = null, string unit = null,
                       DateTime? recordedUtc = null, string libraryVersion = null, string writer = null)
        {
            if (values == null) throw new ArgumentNullException("values");
            bool triggered = triggerKind.HasValue;
            if (triggerSetting.HasValue != triggered || triggerIndex.HasValue != triggered)
            {
                throw new ArgumentException(
                    "a triggered capture has a trigger kind, setting and index, an untriggered one none of them");
            }
            if (triggerLevel.HasValue && !triggered)
            {
                throw new ArgumentException("an untriggered capture has no trigger level", "triggerLevel");
            }
            if (triggerLevel.HasValue && (double.IsNaN(triggerLevel.Value) || double.IsInfinity(triggerLevel.Value)))
            {
                throw new ArgumentException("triggerLevel " + triggerLevel.Value.ToString(CultureInfo.InvariantCulture) +
                                                " is not a finite number",
                                            "triggerLevel");
            }
            if (triggerIndex < 0) throw new ArgumentException("triggerIndex is negative", "triggerIndex");
            CheckSamplePeriod(samplePeriod);
            CheckUnit(unit);
            CheckHeaderText(libraryVersion, "libraryVersion");
            CheckHeaderText(writer, "writer");

            this.values = values;
            Serial = serial;
            DeviceType = deviceType;
            ClockMode = clockMode;
            Interval = interval;
            Count = count;
            TriggerKind = triggerKind;
            TriggerLevel = triggerLevel;
            TriggerSetting = triggerSetting;
            TriggerIndex = triggerIndex;
            SamplePeriod = samplePeriod;
            Unit = unit;
            DateTime when = recordedUtc.HasValue ? recordedUtc.Value.ToUniversalTime() : DateTime.UtcNow;
            RecordedUtc = new DateTime(when.Ticks - when.Ticks % TimeSpan.TicksPerSecond, DateTimeKind.Utc);
            LibraryVersion = libraryVersion ?? PackageVersion;
            Writer = writer ?? WriterName;
        }

        /// <summary>The calibrated samples, oldest first.</summary>
        public double[] Values
        {
            get { return values; }
        }

        /// <summary>Number of samples.</summary>
        public int Length
        {
            get { return values.Length; }
        }

        /// <summary>Serial number of the instrument; null when it is not known ("unknown").</summary>
        public int? Serial { get; private set; }

        /// <summary>Device type of the instrument, 0 or 1.</summary>
        public int DeviceType { get; private set; }

        /// <summary>Clock mode, as given.</summary>
        public int ClockMode { get; private set; }

        /// <summary>Sampling interval as given, in the instrument's own unit.</summary>
        public int Interval { get; private set; }

        /// <summary>Requested sample count: with a trigger, the samples from the trigger sample on.</summary>
        public int Count { get; private set; }

        /// <summary>True for a recording started with a trigger.</summary>
        public bool Triggered
        {
            get { return TriggerKind.HasValue; }
        }

        /// <summary>Trigger kind; null when untriggered.</summary>
        public int? TriggerKind { get; private set; }

        /// <summary>Trigger level as given; null when untriggered or for kinds 4 and 5, which do not use it.</summary>
        public double? TriggerLevel { get; private set; }

        /// <summary>Trigger setting; null when untriggered.</summary>
        public int? TriggerSetting { get; private set; }

        /// <summary>Recording index of the trigger sample; null when untriggered.</summary>
        public int? TriggerIndex { get; private set; }

        /// <summary>Seconds between two samples as the user gave it; null when not given.</summary>
        public double? SamplePeriod { get; private set; }

        /// <summary>Unit of the values as the user gave it; null when not given ("none").</summary>
        public string Unit { get; private set; }

        /// <summary>When the recording was started, UTC, to the second.</summary>
        public DateTime RecordedUtc { get; private set; }

        /// <summary>Version of the package the recording was made with.</summary>
        public string LibraryVersion { get; private set; }

        /// <summary>The writer line the capture was read with, or this package's for a new one.</summary>
        public string Writer { get; private set; }

        /// <summary>The recording index of each value: 0, 1, 2, ...</summary>
        public int[] Indexes
        {
            get
            {
                var indexes = new int[values.Length];
                for (int i = 0; i < indexes.Length; ++i) indexes[i] = i;
                return indexes;
            }
        }

        /// <summary>Each value's index relative to the trigger sample (negative before it); null when untriggered.</summary>
        public int[] FromTrigger
        {
            get
            {
                if (!TriggerIndex.HasValue) return null;
                int trigger = TriggerIndex.Value;
                var fromTrigger = new int[values.Length];
                for (int i = 0; i < fromTrigger.Length; ++i) fromTrigger[i] = i - trigger;
                return fromTrigger;
            }
        }

        /// <summary>Each value's time, index × <see cref="SamplePeriod"/> in seconds; null when the period is not known.</summary>
        public double[] Times
        {
            get
            {
                if (!SamplePeriod.HasValue) return null;
                double period = SamplePeriod.Value;
                var times = new double[values.Length];
                for (int i = 0; i < times.Length; ++i) times[i] = i * period;
                return times;
            }
        }

        /// <summary>
        /// The header fields in file order, as (key, text) pairs with "none"
        /// where a field does not apply: serial, device_type, clock_mode,
        /// interval, count, trigger_kind, trigger_level, trigger_setting,
        /// trigger_index, sample_period, unit, recorded_utc, library_version,
        /// writer (<see cref="Writer"/>).
        /// </summary>
        public IList<KeyValuePair<string, string>> Fields()
        {
            return HeaderFields(Writer);
        }

        private List<KeyValuePair<string, string>> HeaderFields(string writer)
        {
            const string none = "none";
            var fields = new List<KeyValuePair<string, string>>(14);
            Action<string, string> add = (key, text) => fields.Add(new KeyValuePair<string, string>(key, text));
            add("serial", Serial.HasValue ? IntegerText(Serial.Value) : "unknown");
            add("device_type", IntegerText(DeviceType));
            add("clock_mode", IntegerText(ClockMode));
            add("interval", IntegerText(Interval));
            add("count", IntegerText(Count));
            add("trigger_kind", TriggerKind.HasValue ? IntegerText(TriggerKind.Value) : none);
            add("trigger_level", TriggerLevel.HasValue && TriggerKind.HasValue && Limits.TriggerKindUsesLevel(TriggerKind.Value)
                                     ? DoubleText.Format(TriggerLevel.Value)
                                     : none);
            add("trigger_setting", TriggerSetting.HasValue ? IntegerText(TriggerSetting.Value) : none);
            add("trigger_index", TriggerIndex.HasValue ? IntegerText(TriggerIndex.Value) : none);
            add("sample_period", SamplePeriod.HasValue ? DoubleText.Format(SamplePeriod.Value) : none);
            add("unit", Unit ?? none);
            add("recorded_utc", RecordedUtc.ToString(RecordedUtcFormat, CultureInfo.InvariantCulture));
            add("library_version", LibraryVersion);
            add("writer", writer);
            return fields;
        }

        internal static string IntegerText(long value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }

        /// <summary>"Capture of 5000 samples, triggered at 1234".</summary>
        public override string ToString()
        {
            return "Capture of " + values.Length + " samples" +
                   (TriggerIndex.HasValue ? ", triggered at " + TriggerIndex.Value : "");
        }

        // Checks shared with Instrument.Record ----------------------------

        internal static void CheckSamplePeriod(double? samplePeriod)
        {
            if (!samplePeriod.HasValue) return;
            double period = samplePeriod.Value;
            if (!(period > 0.0) || double.IsInfinity(period))
            {
                throw new ArgumentException("samplePeriod " + period.ToString(CultureInfo.InvariantCulture) +
                                                " is not a positive finite number of seconds",
                                            "samplePeriod");
            }
        }

        /// <summary>
        /// A unit is one line of printable ASCII (characters 32 to 126), not
        /// empty, without a space at either end, and not "none" (which the file
        /// uses for no unit), as every client's writer requires.
        /// </summary>
        internal static void CheckUnit(string unit)
        {
            if (unit == null) return;
            string problem = UnitProblem(unit);
            if (problem != null) throw new ArgumentException("unit " + Quote(unit) + " " + problem, "unit");
        }

        internal static string UnitProblem(string unit)
        {
            if (unit.Length == 0) return "is empty";
            foreach (char c in unit)
            {
                if (c < 0x20 || c > 0x7E) return "may hold printable ASCII characters only";
            }
            if (unit[0] == ' ' || unit[unit.Length - 1] == ' ') return "may not begin or end with a space";
            if (unit == "none") return "may not be 'none', which the header uses for no unit";
            return null;
        }

        private static void CheckHeaderText(string text, string name)
        {
            if (text == null) return;
            string problem = HeaderTextProblem(text);
            if (problem != null) throw new ArgumentException(name + " " + Quote(text) + " " + problem, name);
        }

        // Why a text cannot stand as one header value (library_version,
        // writer), or null: like a unit, printable ASCII without a space at
        // either end, as every client reads it.
        internal static string HeaderTextProblem(string text)
        {
            if (text.Length == 0) return "is empty";
            foreach (char c in text)
            {
                if (c < 0x20 || c > 0x7E) return "may hold printable ASCII characters only";
            }
            if (text[0] == ' ' || text[text.Length - 1] == ' ') return "may not begin or end with a space";
            return null;
        }

        private static string Quote(string text)
        {
            var quoted = new System.Text.StringBuilder("\"");
            foreach (char c in text)
            {
                if (c < 0x20 || c == 0x7F) quoted.Append("\\u").Append(((int)c).ToString("x4"));
                else quoted.Append(c);
            }
            return quoted.Append('"').ToString();
        }

        private static string ReadPackageVersion()
        {
            var attribute = (AssemblyInformationalVersionAttribute)Attribute.GetCustomAttribute(
                typeof(Capture).Assembly, typeof(AssemblyInformationalVersionAttribute));
            return attribute != null ? attribute.InformationalVersion : "unknown";
        }
    }
}
