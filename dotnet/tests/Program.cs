// Tests of the ORV31T.Net binding against the ORV31T library and the
// simulated D2XX library behind it.
//
//   ORV31T.Net.Tests.exe REPOSITORY CAPI_RECORD
//
// REPOSITORY is the source checkout (for ORV31T.h, ORV31T.def and the
// simulator configurations), CAPI_RECORD the C helper that records through
// the C interface. The loader must find libORV31T.so and libftd2xx.so.
using System;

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
            return runner.RunAll();
        }
    }
}
