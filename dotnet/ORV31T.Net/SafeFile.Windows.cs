// The Windows side of SafeFile (and the fallback elsewhere): which targets
// are files on a disk.
using System;
using System.IO;

namespace Orv31t
{
    internal static partial class SafeFile
    {
        // Windows: File.Exists is true only for files on a disk, so a device
        // name (NUL, COM1) counts as another kind of target, written in place.
        private static TargetKind WindowsKind(string full, out uint permissions)
        {
            permissions = 0;
            if (File.Exists(full)) return TargetKind.Regular;
            string name = Path.GetFileNameWithoutExtension(full).ToUpperInvariant();
            bool device = name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" ||
                          ((name.StartsWith("COM", StringComparison.Ordinal) ||
                            name.StartsWith("LPT", StringComparison.Ordinal)) &&
                           name.Length == 4 && char.IsDigit(name[3]));
            return device || full.StartsWith(@"\\.\", StringComparison.Ordinal) ? TargetKind.Other : TargetKind.Absent;
        }
    }
}
