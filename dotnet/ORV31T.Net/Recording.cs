namespace Orv31t
{
    /// <summary>What <see cref="Instrument.Record(int, int, int, System.TimeSpan)"/> returns.</summary>
    public sealed class Recording
    {
        /// <summary>The calibrated samples, oldest first.</summary>
        public double[] Values { get; private set; }

        /// <summary>
        /// Index in <see cref="Values"/> of the trigger sample; -1 for a
        /// recording started without a trigger.
        /// </summary>
        public int TriggerIndex { get; private set; }

        /// <summary>True for a recording started with a trigger condition.</summary>
        public bool Triggered
        {
            get { return TriggerIndex >= 0; }
        }

        /// <summary>A recording; <paramref name="triggerIndex"/> -1 when untriggered.</summary>
        public Recording(double[] values, int triggerIndex)
        {
            Values = values;
            TriggerIndex = triggerIndex;
        }
    }
}
