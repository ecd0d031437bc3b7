// How every file this package writes is written. A regular file (or a name
// not yet taken) gets a temporary file in the same folder that replaces it
// only after a complete, flushed and closed write; on any failure the
// temporary file is removed and an existing file stays as it was. A target
// that is not a regular file (a device, a FIFO) is written in place and never
// removed or replaced. Nothing this package did not create is removed.
using System;
using System.IO;

namespace Orv31t
{
    internal static partial class SafeFile
    {
        private enum TargetKind
        {
            Absent,
            Regular,
            Other,
        }

        public static void Write(string path, Action<Stream> body)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.Length == 0) throw new ArgumentException("the file name is empty", "path");
            string full = Path.GetFullPath(path);
            if (Directory.Exists(full)) throw new IOException(full + " is a folder");

            bool unix = Environment.OSVersion.Platform == PlatformID.Unix && HasLinuxCalls();
            uint permissions;
            TargetKind kind = unix ? UnixKind(ref full, out permissions) : WindowsKind(full, out permissions);
            if (kind == TargetKind.Other)
            {
                using (var stream = new FileStream(full, FileMode.Open, FileAccess.Write, FileShare.ReadWrite))
                {
                    body(stream);
                    stream.Flush();
                }
                return;
            }

            string folder = Path.GetDirectoryName(full);
            string temporary = Path.Combine(folder, "." + Path.GetFileName(full) + "." + Guid.NewGuid().ToString("N") + ".tmp");
            bool created = false;
            try
            {
                using (var stream = new FileStream(temporary, FileMode.CreateNew, FileAccess.Write, FileShare.None))
                {
                    created = true;
                    body(stream);
                    stream.Flush(true);
                }
                if (unix)
                {
                    if (kind == TargetKind.Regular) UnixKeepPermissions(temporary, permissions);
                    UnixReplace(temporary, full);
                }
                else if (kind == TargetKind.Regular)
                {
                    File.Replace(temporary, full, null, true);
                }
                else
                {
                    File.Move(temporary, full);
                }
                created = false;
            }
            finally
            {
                if (created) TryDelete(temporary);
            }
        }

        private static void TryDelete(string temporary)
        {
            try
            {
                File.Delete(temporary);
            }
            catch (IOException)
            {
            }
            catch (UnauthorizedAccessException)
            {
            }
        }
    }
}
