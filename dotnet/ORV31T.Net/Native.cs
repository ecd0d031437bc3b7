// The thirteen exports of ORV31T, declared as ORV31T.h declares them.
//
// On 32-bit Windows the exports are __stdcall; on 64-bit Windows and on
// Linux there is one calling convention and StdCall is ignored. "ORV31T"
// resolves to ORV31T.dll on Windows and to libORV31T.so elsewhere.
using System;
using System.Runtime.InteropServices;

namespace Orv31t
{
    /// <summary>
    /// Direct access to the ORV31T library: one method per export, with the
    /// export's own name, parameter names and types. Each returns its result
    /// as a <see cref="ResultCode"/> (the C int, unchanged); out-parameters are
    /// written only when the call returns Ok, and
    /// <see cref="ResultCodeExtensions.ThrowOnError"/> turns any other result
    /// into an exception. Handles belong to the thread that opened them.
    /// <see cref="Instrument"/> wraps these calls.
    /// </summary>
    [CLSCompliant(false)]
    public static class Native
    {
        /// <summary>The library name given to the loader.</summary>
        public const string LibraryName = "ORV31T";

        /// <summary>Number of attached instruments.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetNumberOfDevices(out int numberOfDevices);

        /// <summary>Serial number of the instrument at position <paramref name="index"/> of the list.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetSerialNumber(int index, out int serialNumber);

        /// <summary>Opens the first instrument found; the handle belongs to this thread.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_Open(out byte handle);

        /// <summary>Opens the instrument with this serial number; the handle belongs to this thread.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_OpenBySerialNumber(int serialNumber, out byte handle);

        /// <summary>Closes an instrument opened on this thread.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_Close(byte handle);

        /// <summary>Device type (0 or 1) read at open.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetDeviceType(byte handle, out byte deviceType);

        /// <summary>Starts a recording without a trigger.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_Start(byte handle, byte clockMode, int interval, int count);

        /// <summary>Starts a recording armed with a trigger condition.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_TriggerStart(byte handle, byte clockMode, int interval, int count,
                                                     byte triggerKind, double triggerLevel, uint triggerSetting);

        /// <summary>Stops the instrument.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_Stop(byte handle);

        /// <summary>The four flags of the status register, each 0 or 1.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetStatus(byte handle, out byte statusBit0, out byte triggerValid,
                                                  out byte statusBit6, out byte statusBit7);

        /// <summary>Samples of the current recording written so far.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetMemoryWriteCount(byte handle, out uint writeCount);

        /// <summary>Recording index of the trigger sample.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_GetTriggerAddr(byte handle, out uint triggerAddr);

        /// <summary>
        /// Reads <paramref name="count"/> calibrated samples from recording
        /// index <paramref name="start"/> straight into <paramref name="values"/>
        /// (the array is pinned, not copied). The array must hold at least
        /// <paramref name="count"/> elements: the library cannot check it.
        /// </summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern ResultCode ORV31T_ReadMemory(byte handle, [Out] double[] values, int start, int count);
    }
}
