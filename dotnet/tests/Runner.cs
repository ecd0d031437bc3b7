// A small test runner: each test runs against a freshly reset simulator and
// must leave no handle open; the last line is "N passed, M failed".
using System;
using System.Collections.Generic;

namespace Orv31t.Tests
{
    internal sealed class Runner
    {
        private readonly List<KeyValuePair<string, Action>> tests = new List<KeyValuePair<string, Action>>();

        public void Add(string name, Action test)
        {
            tests.Add(new KeyValuePair<string, Action>(name, test));
        }

        public int RunAll()
        {
            int passed = 0, failed = 0;
            foreach (var test in tests)
            {
                Sim.Reset();
                string problem = null;
                try
                {
                    test.Value();
                    if (Sim.OpenHandleCount() != 0) problem = Sim.OpenHandleCount() + " D2XX handle(s) left open";
                    else if (Sim.ProtocolErrors() != 0) problem = Sim.ProtocolErrors() + " protocol error(s)";
                }
                catch (Exception error)
                {
                    problem = error.ToString();
                }
                if (problem == null)
                {
                    ++passed;
                    Console.WriteLine("ok    " + test.Key);
                }
                else
                {
                    ++failed;
                    Console.WriteLine("FAIL  " + test.Key + ": " + problem);
                }
            }
            Sim.Reset();
            Console.WriteLine(passed + " passed, " + failed + " failed");
            return failed == 0 ? 0 : 1;
        }
    }

    internal sealed class TestFailure : Exception
    {
        public TestFailure(string message) : base(message)
        {
        }
    }

    internal static class Assert
    {
        public static void True(bool condition, string what)
        {
            if (!condition) throw new TestFailure(what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
            {
                throw new TestFailure(what + ": expected " + expected + ", got " + actual);
            }
        }

        public static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException expected)
            {
                return expected;
            }
            catch (Exception other)
            {
                throw new TestFailure(what + ": expected " + typeof(TException).Name + ", got " + other);
            }
            throw new TestFailure(what + ": expected " + typeof(TException).Name + ", nothing was thrown");
        }

        /// <summary>The action throws Orv31tException with this code and function.</summary>
        public static Orv31tException Fails(ResultCode code, string function, Action action, string what)
        {
            var error = Throws<Orv31tException>(action, what);
            Equal(code, error.Code, what + " (code)");
            Equal(function, error.Function, what + " (function)");
            return error;
        }

        /// <summary>Every bit of every value equal.</summary>
        public static void SameBits(double[] expected, double[] actual, string what)
        {
            Equal(expected.Length, actual.Length, what + " (length)");
            for (int i = 0; i < expected.Length; ++i)
            {
                long want = BitConverter.DoubleToInt64Bits(expected[i]);
                long got = BitConverter.DoubleToInt64Bits(actual[i]);
                if (want != got)
                {
                    throw new TestFailure(what + ": value " + i + " is " + actual[i].ToString("R") + " (0x" +
                                          got.ToString("X16") + "), expected " + expected[i].ToString("R") +
                                          " (0x" + want.ToString("X16") + ")");
                }
            }
        }
    }
}
