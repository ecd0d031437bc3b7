// Tests of the ORV31T.Net binding against the ORV31T library and the
// simulated D2XX library behind it.
//
//   ORV31T.Net.Tests.exe REPOSITORY HELPERS WORK
//
// REPOSITORY is the source checkout (for ORV31T.h, ORV31T.def, the simulator
// configurations, the native build's orv31t and the capture case book,
// tests/capture-files); HELPERS the folder of the
// native helpers: capi_record, which records through the C interface, and
// to_chars, the C++ reference for numbers; WORK the folder the tests write
// their files in. The loader must find libORV31T.so and libftd2xx.so.
using System;
using System.IO;

namespace Orv31t.Tests
{
    internal static class Program
    {
        private static int Main(string[] arguments)
        {
            if (arguments.Length != 3)
            {
                Console.Error.WriteLine("usage: ORV31T.Net.Tests.exe REPOSITORY HELPERS WORK");
                return 2;
            }
            var runner = new Runner();
            DeclarationTests.Register(runner, arguments[0]);
            InstrumentTests.Register(runner);
            RecordingTests.Register(runner, arguments[0], Path.Combine(arguments[1], "capi_record"));
            BehaviourTests.Register(runner, arguments[0]);
            SeriesTests.Register(runner);
            CaptureTests.Register(runner, arguments[0], arguments[1], arguments[2]);
            CaseBookTests.Register(runner, arguments[0]);
            FileTests.Register(runner, arguments[2]);
            return runner.RunAll();
        }
    }
}
