namespace Orv31t
{
    /// <summary>
    /// The ranges the library checks its arguments against, as ORV31T.h
    /// defines them. What a trigger kind, clock mode 1 or 2, or a trigger
    /// setting makes the instrument do is the instrument's own, so none of
    /// them has a name here.
    /// </summary>
    public static class Limits
    {
        /// <summary>Sample memory of a type-0 instrument, in samples (ORV31T_MEMORY_SIZE_TYPE0).</summary>
        public const int MemorySizeType0 = 0x200000;

        /// <summary>Sample memory of a type-1 instrument, in samples (ORV31T_MEMORY_SIZE_TYPE1).</summary>
        public const int MemorySizeType1 = 0x80000;

        /// <summary>The largest sample memory of any device type.</summary>
        public const int LargestMemorySize = MemorySizeType0;

        /// <summary>Smallest interval of a type-0 instrument in clock mode 0 (ORV31T_MIN_INTERVAL_TYPE0).</summary>
        public const int MinIntervalType0 = 10;

        /// <summary>Smallest interval of a type-1 instrument in clock mode 0 (ORV31T_MIN_INTERVAL_TYPE1).</summary>
        public const int MinIntervalType1 = 40;

        /// <summary>Largest interval in clock mode 0, every device type (ORV31T_MAX_INTERVAL).</summary>
        public const int MaxInterval = 0x200000;

        /// <summary>Smallest sample count (ORV31T_MIN_COUNT).</summary>
        public const int MinCount = 1;

        /// <summary>Largest clock mode (ORV31T_CLOCK_MODE_MAX); modes start at 0.</summary>
        public const int ClockModeMax = 2;

        /// <summary>
        /// The clock mode that samples at the given interval
        /// (ORV31T_CLOCK_MODE_INTERVAL); the others send the device type's
        /// smallest interval and ignore the argument.
        /// </summary>
        public const int ClockModeInterval = 0;

        /// <summary>Largest trigger kind (ORV31T_TRIGGER_KIND_MAX); kinds start at 0.</summary>
        public const int TriggerKindMax = 5;

        /// <summary>
        /// Largest trigger kind whose level the library converts and sends
        /// (ORV31T_TRIGGER_KIND_LEVEL_MAX); higher kinds send the code of 0.0.
        /// </summary>
        public const int TriggerKindLevelMax = 3;

        /// <summary>Smallest trigger setting (ORV31T_TRIGGER_SETTING_MIN).</summary>
        public const int TriggerSettingMin = 1;

        /// <summary>Largest trigger setting (ORV31T_TRIGGER_SETTING_MAX).</summary>
        public const int TriggerSettingMax = 65536;

        /// <summary>Sample memory of a device type, in samples: the largest count.</summary>
        public static int MemorySize(int deviceType)
        {
            return deviceType == 1 ? MemorySizeType1 : MemorySizeType0;
        }

        /// <summary>Smallest interval of a device type in clock mode 0.</summary>
        public static int MinInterval(int deviceType)
        {
            return deviceType == 1 ? MinIntervalType1 : MinIntervalType0;
        }

        /// <summary>Whether a trigger kind's level is sent (kinds 0 to 3).</summary>
        public static bool TriggerKindUsesLevel(int triggerKind)
        {
            return triggerKind >= 0 && triggerKind <= TriggerKindLevelMax;
        }
    }
}
