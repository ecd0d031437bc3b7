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
    /// the C interface cannot carry, such as a clock mode above 255
    /// (InvalidParameter, as the library answers an out-of-range value).
    /// </remarks>
    public class Orv31tException : Exception
    {
        /// <summary>The result code of the failed call.</summary>
        public ResultCode Code { get; private set; }

        /// <summary>The export that failed, such as "ORV31T_ReadMemory".</summary>
        public string Function { get; private set; }

        /// <summary>A failure with the standard message.</summary>
        public Orv31tException(ResultCode code, string function)
            : this(code, function, null)
        {
        }

        /// <summary>A failure whose message adds <paramref name="reason"/>.</summary>
        public Orv31tException(ResultCode code, string function, string reason)
            : base(Describe(code, function, reason))
        {
            Code = code;
            Function = function;
        }

        /// <summary>"ORV31T_Start failed: InvalidParameter (6)", and the reason if any.</summary>
        public static string Describe(ResultCode code, string function, string reason)
        {
            string name = Enum.IsDefined(typeof(ResultCode), code) ? code.ToString() : "unknown result";
            string text = function + " failed: " + name + " (" + (int)code + ")";
            return reason == null ? text : text + ": " + reason;
        }

        /// <summary>Throws for any result but Ok.</summary>
        public static void Check(int result, string function)
        {
            if (result != (int)ResultCode.Ok) throw new Orv31tException((ResultCode)result, function);
        }
    }
}
