// How Instrument.RecordAll reports a failure without losing the captures
// that were finished before it.
using System;
using System.Collections.Generic;

namespace Orv31t
{
    /// <summary>
    /// One or more instruments of <see cref="Instrument.RecordAll(IList{int}, int, int, int, TimeSpan, int, double?, string, System.Threading.CancellationToken)"/>
    /// failed, or the recording was cancelled. <see cref="AggregateException.InnerExceptions"/>
    /// holds the errors (an <see cref="OperationCanceledException"/> when
    /// cancelled); an instrument stopped only because another failed adds none.
    /// </summary>
    public sealed class RecordAllException : AggregateException
    {
        internal RecordAllException(Capture[][] captures, Exception[] errors, IList<Exception> reported)
            : base("recording from several instruments failed: " + reported[0].Message, reported)
        {
            Captures = captures;
            Errors = errors;
        }

        /// <summary>The captures finished before the failure, per instrument as RecordAll returns them.</summary>
        public Capture[][] Captures { get; private set; }

        /// <summary>Per instrument, the error that ended its thread; null where it finished or was only stopped.</summary>
        public Exception[] Errors { get; private set; }
    }
}
