using System;

namespace Orv31t
{
    /// <summary>
    /// A call into the ORV31T library failed. <see cref="Code"/> is the result
    /// code, <see cref="Function"/> the name of the export, such as
    /// "ORV31T_Start".
    /// </summary>
    /// <remarks>
    /// The binding also throws it, without calling the library, for a call it
    /// refuses itself: an <see cref="Instrument"/> used after it was disposed
    /// or from a thread other than its own (InvalidHandle), and an argument
    /// outside the opened instrument's limits (InvalidParameter, the code the
    /// library gives an out-of-range value; the message names the argument,
    /// its value and the range). <see cref="Called"/> tells the two apart.
    /// </remarks>
    public class Orv31tException : Exception
    {
        /// <summary>The result code of the failed call.</summary>
        public ResultCode Code { get; private set; }

        /// <summary>The export that failed, such as "ORV31T_ReadMemory".</summary>
        public string Function { get; private set; }

        /// <summary>
        /// False when the binding refused the call itself, so that nothing was
        /// sent: the library was not called.
        /// </summary>
        public bool Called { get; private set; }

        /// <summary>A failure with the standard message.</summary>
        public Orv31tException(ResultCode code, string function)
            : this(code, function, null)
        {
        }

        private Orv31tException(ResultCode code, string function, string reason, bool called)
            : base(called ? Describe(code, function, reason)
                          : reason + " (" + function + " was not called: " + code + ")")
        {
            Code = code;
            Function = function;
            Called = called;
        }

        /// <summary>
        /// A call the binding refuses before calling <paramref name="function"/>;
        /// the message is <paramref name="reason"/>, such as "interval 5 is
        /// outside 10..2097152, the range of this type-0 instrument".
        /// </summary>
        public static Orv31tException Refused(ResultCode code, string function, string reason)
        {
            return new Orv31tException(code, function, reason, false);
        }

        /// <summary>A failure whose message adds <paramref name="reason"/>.</summary>
        public Orv31tException(ResultCode code, string function, string reason)
            : this(code, function, reason, true)
        {
        }

        /// <summary>"ORV31T_Start failed: InvalidParameter (6)", and the reason if any.</summary>
        public static string Describe(ResultCode code, string function, string reason)
        {
            string name = Enum.IsDefined(typeof(ResultCode), code) ? code.ToString() : "unknown result";
            string text = function + " failed: " + name + " (" + (int)code + ")";
            return reason == null ? text : text + ": " + reason;
        }
    }
}
