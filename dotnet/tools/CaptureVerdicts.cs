// The .NET reader's verdict on capture files, for the differential check of
// the three clients' readers (tests/capture-files/differential.py):
//
//   CaptureVerdicts.exe OUT_DIR FILE...
//
// prints one line a file, "NAME<TAB>accept" or "NAME<TAB>refuse<TAB>LINE<TAB>MESSAGE",
// and writes each accepted file back as OUT_DIR/NAME.
using System;
using System.IO;

namespace Orv31t.Tools
{
    internal static class CaptureVerdicts
    {
        private static int Main(string[] arguments)
        {
            if (arguments.Length < 1)
            {
                Console.Error.WriteLine("usage: CaptureVerdicts.exe OUT_DIR FILE...");
                return 2;
            }
            var output = new StreamWriter(Console.OpenStandardOutput()) { NewLine = "\n" };
            for (int i = 1; i < arguments.Length; i++)
            {
                string name = Path.GetFileName(arguments[i]);
                Capture capture;
                try
                {
                    capture = Capture.Load(arguments[i]);
                }
                catch (CaptureFormatException error)
                {
                    output.WriteLine(name + "\trefuse\t" + error.LineNumber + "\t" +
                                     error.Message.Replace('\n', ' ').Replace('\r', ' '));
                    continue;
                }
                capture.WriteCsv(Path.Combine(arguments[0], name));
                output.WriteLine(name + "\taccept");
            }
            output.Flush();
            return 0;
        }
    }
}
