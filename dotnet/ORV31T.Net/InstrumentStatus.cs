namespace Orv31t
{
    /// <summary>
    /// The four flags of the instrument's status register, as
    /// ORV31T_GetStatus reports them. Only <see cref="TriggerValid"/> has a
    /// meaning this library relies on; bits 0, 6 and 7 are passed on as read
    /// and mean what the instrument makes them mean.
    /// </summary>
    public struct InstrumentStatus
    {
        /// <summary>Status bit 0, as read.</summary>
        public bool StatusBit0 { get; private set; }

        /// <summary>Set once the trigger condition of a triggered recording was met.</summary>
        public bool TriggerValid { get; private set; }

        /// <summary>Status bit 6, as read.</summary>
        public bool StatusBit6 { get; private set; }

        /// <summary>Status bit 7, as read.</summary>
        public bool StatusBit7 { get; private set; }

        /// <summary>The four flags, in the order ORV31T_GetStatus returns them.</summary>
        public InstrumentStatus(bool statusBit0, bool triggerValid, bool statusBit6, bool statusBit7)
            : this()
        {
            StatusBit0 = statusBit0;
            TriggerValid = triggerValid;
            StatusBit6 = statusBit6;
            StatusBit7 = statusBit7;
        }

        /// <summary>"bit0 1, triggerValid 0, bit6 1, bit7 0".</summary>
        public override string ToString()
        {
            return "bit0 " + Flag(StatusBit0) + ", triggerValid " + Flag(TriggerValid) + ", bit6 " +
                   Flag(StatusBit6) + ", bit7 " + Flag(StatusBit7);
        }

        private static string Flag(bool value)
        {
            return value ? "1" : "0";
        }
    }
}
