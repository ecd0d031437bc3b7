// Tests of the ORV31T.Net binding against the ORV31T library and the
// simulated D2XX library behind it.
//
//   ORV31T.Net.Tests.exe REPOSITORY CAPI_RECORD
//
// REPOSITORY is the source checkout (for ORV31T.h, ORV31T.def, the simulator
// configurations and the native build's orv31t), CAPI_RECORD the C helper
// that records through the C interface; to_chars, the C++ reference for
// numbers, lies beside it, and the tests write their files there too. The
// loader must find libORV31T.so and libftd2xx.so.
using System;
using System.IO;

namespace Orv31t.Tests
{
    internal static class Program
    {
        private static int Main(string[] arguments)
        {
            if (arguments.Length != 2)
            {
                Console.Error.WriteLine("usage: ORV31T.Net.Tests.exe REPOSITORY CAPI_RECORD");
                return 2;
            }
            var runner = new Runner();
            DeclarationTests.Register(runner, arguments[0]);
            InstrumentTests.Register(runner);
            RecordingTests.Register(runner, arguments[0], arguments[1]);
            BehaviourTests.Register(runner, arguments[0]);
            CaptureTests.Register(runner, arguments[0], Path.GetDirectoryName(arguments[1]));
            FileTests.Register(runner, Path.GetDirectoryName(arguments[1]));
            return runner.RunAll();
        }
    }
}
