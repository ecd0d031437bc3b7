// The Linux side of SafeFile: the kind of a target from statx (whose layout
// is the same on every architecture), the replacement by rename(2), which
// keeps the old file's permissions when they are copied first.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Orv31t
{
    internal static partial class SafeFile
    {
        private const string LibC = "libc.so.6";
        private const int AtCurrentFolder = -100;
        private const int AtSymlinkNoFollow = 0x100;
        private const uint StatxTypeAndMode = 0x3;
        private const int StatxModeOffset = 28;
        private const int NoSuchEntry = 2;
        private const int TypeMask = 0xF000;
        private const int RegularType = 0x8000;
        private const int LinkType = 0xA000;

        [DllImport(LibC, EntryPoint = "statx", SetLastError = true)]
        private static extern int Statx(int folder, string path, int flags, uint mask, byte[] buffer);

        [DllImport(LibC, EntryPoint = "rename", SetLastError = true)]
        private static extern int Rename(string from, string to);

        [DllImport(LibC, EntryPoint = "chmod", SetLastError = true)]
        private static extern int ChangeMode(string path, uint mode);

        [DllImport(LibC, EntryPoint = "realpath", SetLastError = true)]
        private static extern IntPtr RealPath(string path, IntPtr resolved);

        [DllImport(LibC, EntryPoint = "free")]
        private static extern void Free(IntPtr pointer);

        private static bool? linuxCalls;

        // statx and the C library by this name are Linux's; elsewhere (.NET on
        // macOS) the runtime's own File.Replace does the renaming.
        private static bool HasLinuxCalls()
        {
            if (!linuxCalls.HasValue)
            {
                try
                {
                    int mode;
                    UnixMode("/", 0, out mode);
                    linuxCalls = true;
                }
                catch (DllNotFoundException)
                {
                    linuxCalls = false;
                }
                catch (EntryPointNotFoundException)
                {
                    linuxCalls = false;
                }
            }
            return linuxCalls.Value;
        }

        // A symbolic link to a regular file is followed: its target is
        // replaced and the link stays.
        private static TargetKind UnixKind(ref string full, out uint permissions)
        {
            permissions = 0;
            int mode;
            if (!UnixMode(full, AtSymlinkNoFollow, out mode)) return TargetKind.Absent;
            if ((mode & TypeMask) == LinkType)
            {
                if (!UnixMode(full, 0, out mode)) return TargetKind.Absent; // a dangling link: made a file
                if ((mode & TypeMask) == RegularType) full = Resolve(full);
            }
            permissions = (uint)(mode & 0xFFF);
            return (mode & TypeMask) == RegularType ? TargetKind.Regular : TargetKind.Other;
        }

        private static bool UnixMode(string path, int flags, out int mode)
        {
            var buffer = new byte[256];
            if (Statx(AtCurrentFolder, path, flags, StatxTypeAndMode, buffer) != 0)
            {
                int error = Marshal.GetLastWin32Error();
                mode = 0;
                if (error == NoSuchEntry) return false;
                throw new IOException("cannot examine " + path + " (error " + error + ")");
            }
            mode = BitConverter.ToUInt16(buffer, StatxModeOffset);
            return true;
        }

        private static string Resolve(string path)
        {
            IntPtr resolved = RealPath(path, IntPtr.Zero);
            if (resolved == IntPtr.Zero)
            {
                throw new IOException("cannot resolve " + path + " (error " + Marshal.GetLastWin32Error() + ")");
            }
            try
            {
                return Marshal.PtrToStringAnsi(resolved);
            }
            finally
            {
                Free(resolved);
            }
        }

        private static void UnixKeepPermissions(string temporary, uint permissions)
        {
            if (ChangeMode(temporary, permissions) != 0)
            {
                throw new IOException("cannot set the permissions of " + temporary + " (error " +
                                      Marshal.GetLastWin32Error() + ")");
            }
        }

        private static void UnixReplace(string temporary, string full)
        {
            if (Rename(temporary, full) != 0)
            {
                throw new IOException("cannot rename " + temporary + " to " + full + " (error " +
                                      Marshal.GetLastWin32Error() + ")");
            }
        }
    }
}
