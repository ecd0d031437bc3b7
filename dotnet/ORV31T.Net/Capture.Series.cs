// What a capture of a series knows of its place in it. Host-side facts only:
// none of it is written to a capture file.
using System;

namespace Orv31t
{
    public sealed partial class Capture
    {
        /// <summary>
        /// Position in its series, from 1 (<see cref="Instrument.Captures(int, int, int, TimeSpan, int?, double?, string, System.Threading.CancellationToken)"/>,
        /// <see cref="Instrument.RecordAll(System.Collections.Generic.IList{int}, int, int, int, TimeSpan, int, double?, string, System.Threading.CancellationToken)"/>);
        /// null for a capture recorded on its own or loaded from a file.
        /// </summary>
        public long? Sequence { get; internal set; }

        /// <summary>
        /// When the host started the recording (UTC, to the host clock's
        /// resolution), for a capture of a series; null otherwise.
        /// <see cref="RecordedUtc"/> holds the same moment to the second.
        /// </summary>
        public DateTime? StartedUtc { get; internal set; }

        /// <summary>
        /// Time from the end of the previous capture of the series (the moment
        /// the host saw it complete) to the start of this one, measured on the
        /// host's monotonic clock; null for the first capture and outside a series.
        /// </summary>
        public TimeSpan? Gap { get; internal set; }
    }
}
