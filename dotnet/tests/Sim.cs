// The simulator's control interface (orv31t_sim.h), exported cdecl by the
// simulated D2XX library that ORV31T itself loads: "ftd2xx" resolves to
// libftd2xx.so beside libORV31T.so.
using System;
using System.Runtime.InteropServices;

namespace Orv31t.Tests
{
    internal enum SimCall
    {
        ListDevices = 0,
        OpenEx,
        ResetDevice,
        Purge,
        SetTimeouts,
        SetLatencyTimer,
        EeUaRead,
        Write,
        Read,
        Close,
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct SimLogEntry
    {
        public SimCall Call;
        public uint Status;
        public uint Handle;
        public int Device;
        public uint Arg0, Arg1, Arg2;
        public uint Transferred;
        public IntPtr Data;
        public uint DataLength;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct SimInstrumentState
    {
        public uint ModeWord, Interval, Count, LevelCode, TriggerSetting, ReadoutAddress, ReadoutCount;
        public int Recording, Triggered;
        public uint WritePointer, TriggerAddress, Written, FramesReceived;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct SimSignal
    {
        public int Kind; // 0 constant, 1 sine, 2 square, 3 ramp, 4 noise
        public double Amplitude, Offset, Period, Phase;
        public uint Seed;
    }

    internal static class Sim
    {
        private const string Library = "ftd2xx";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_Reset")]
        public static extern void Reset();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_Attach")]
        public static extern int Attach(string description, string serial, IntPtr userArea);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_AttachInstrument")]
        public static extern int AttachInstrument(string serial, byte deviceType, double point1Value,
                                                  ushort point1Code, double point2Value, ushort point2Code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_LoadConfig")]
        public static extern int LoadConfig(string path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_FailCall")]
        public static extern void FailCall(SimCall call, uint status, int times);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_FailCallAfter")]
        public static extern void FailCallAfter(SimCall call, uint status, int skip, int times);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_LimitReadAfter")]
        public static extern void LimitReadAfter(int skip, uint bytes);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_LogSize")]
        public static extern UIntPtr LogSize();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_LogEntry")]
        public static extern int LogEntry(UIntPtr index, out SimLogEntry entry);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_LogEntryThread")]
        public static extern ulong LogEntryThread(UIntPtr index);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_ThreadTag")]
        public static extern ulong ThreadTag();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_SetRealtime")]
        public static extern void SetRealtime(int device, int on, double nanosecondsPerTick);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_ClearLog")]
        public static extern void ClearLog();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_OpenHandleCount")]
        public static extern int OpenHandleCount();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_StaleHandleUses")]
        public static extern int StaleHandleUses();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_ProtocolErrors")]
        public static extern int ProtocolErrors();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_GetState")]
        public static extern int GetState(int device, out SimInstrumentState state);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_SetSignal")]
        public static extern int SetSignal(int device, ref SimSignal signal);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_SetSamplesPerRead")]
        public static extern void SetSamplesPerRead(int device, uint samples);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_ForceRegister")]
        public static extern void ForceRegister(int device, byte command, uint value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "OrvSim_ReleaseRegister")]
        public static extern void ReleaseRegister(int device, byte command);

        public static SimInstrumentState State(int device)
        {
            SimInstrumentState state;
            if (GetState(device, out state) != 0) throw new InvalidOperationException("no simulated device " + device);
            return state;
        }

        /// <summary>The D2XX calls logged since the last ClearLog, of one kind.</summary>
        public static int Logged(SimCall call)
        {
            int found = 0;
            ulong size = LogSize().ToUInt64();
            for (ulong index = 0; index < size; ++index)
            {
                SimLogEntry entry;
                if (LogEntry(new UIntPtr(index), out entry) == 0 && entry.Call == call) ++found;
            }
            return found;
        }

        /// <summary>Calls that reached an instrument since the last ClearLog.</summary>
        public static int DeviceTraffic()
        {
            return Logged(SimCall.Write) + Logged(SimCall.Read);
        }

        private static readonly byte[] StopFrame = { 0x20, 0x01, 0x00, 0x00, 0xDF };

        /// <summary>Stop frames (control 1) written to the instrument since the last ClearLog.</summary>
        public static int StopFrames()
        {
            int found = 0;
            ulong size = LogSize().ToUInt64();
            for (ulong index = 0; index < size; ++index)
            {
                SimLogEntry entry;
                if (LogEntry(new UIntPtr(index), out entry) != 0 || entry.Call != SimCall.Write) continue;
                var data = new byte[entry.DataLength];
                if (data.Length > 0) Marshal.Copy(entry.Data, data, 0, data.Length);
                for (int at = 0; at + StopFrame.Length <= data.Length; at += StopFrame.Length)
                {
                    bool same = true;
                    for (int i = 0; i < StopFrame.Length; ++i) same &= data[at + i] == StopFrame[i];
                    if (same) ++found;
                }
            }
            return found;
        }

        /// <summary>For each device reached since the last ClearLog, the threads that made its calls.</summary>
        public static System.Collections.Generic.Dictionary<int, System.Collections.Generic.HashSet<ulong>> ThreadsByDevice()
        {
            var threads = new System.Collections.Generic.Dictionary<int, System.Collections.Generic.HashSet<ulong>>();
            ulong size = LogSize().ToUInt64();
            for (ulong index = 0; index < size; ++index)
            {
                SimLogEntry entry;
                if (LogEntry(new UIntPtr(index), out entry) != 0 || entry.Device == 0) continue;
                if (!threads.ContainsKey(entry.Device)) threads[entry.Device] = new System.Collections.Generic.HashSet<ulong>();
                threads[entry.Device].Add(LogEntryThread(new UIntPtr(index)));
            }
            return threads;
        }

        /// <summary>The device reached by the last logged call of this kind; 0 when none.</summary>
        public static int LastDevice(SimCall call)
        {
            int device = 0;
            ulong size = LogSize().ToUInt64();
            for (ulong index = 0; index < size; ++index)
            {
                SimLogEntry entry;
                if (LogEntry(new UIntPtr(index), out entry) == 0 && entry.Call == call) device = entry.Device;
            }
            return device;
        }
    }
}
