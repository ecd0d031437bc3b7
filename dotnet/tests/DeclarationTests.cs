// The thirteen DllImport declarations, read from the compiled assembly,
// against ORV31T.h (names, parameter names and types) and ORV31T.def (the
// export names and the argument bytes each 32-bit stdcall export removes).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;

namespace Orv31t.Tests
{
    internal static class DeclarationTests
    {
        public static void Register(Runner runner, string root)
        {
            string header = Path.Combine(root, "library/include/ORV31T.h");
            string definitions = Path.Combine(root, "library/ORV31T.def");
            runner.Add("declarations match ORV31T.h and ORV31T.def", () => Compare(header, definitions));
            runner.Add("the assembly is AnyCPU", AnyCpu);
            runner.Add("ResultCode and Limits hold the header's values", () => HeaderConstants(header));
        }

        // ORV31T_INVALID_PARAMETER is ResultCode.InvalidParameter; each
        // constant of Limits is the header's, by name: MemorySizeType0 is
        // ORV31T_MEMORY_SIZE_TYPE0.
        private static void HeaderConstants(string headerPath)
        {
            var defines = new Dictionary<string, long>();
            var define = new Regex(@"^#define\s+ORV31T_(\w+)\s+(0x[0-9A-Fa-f]+|\d+)\s*$", RegexOptions.Multiline);
            foreach (Match match in define.Matches(File.ReadAllText(headerPath)))
            {
                string text = match.Groups[2].Value;
                defines[match.Groups[1].Value] = text.StartsWith("0x") ? Convert.ToInt64(text.Substring(2), 16)
                                                                       : long.Parse(text);
            }
            Assert.Equal(typeof(int), Enum.GetUnderlyingType(typeof(ResultCode)), "ResultCode is the C int");
            var codes = new List<string>();
            foreach (ResultCode code in Enum.GetValues(typeof(ResultCode)))
            {
                string name = UpperSnake(code.ToString());
                Assert.True(defines.ContainsKey(name), "ORV31T_" + name + " in ORV31T.h");
                Assert.Equal(defines[name], (long)code, "ORV31T_" + name);
                codes.Add(name);
            }
            Assert.Equal(8, codes.Count, "result codes");

            int compared = 0;
            foreach (FieldInfo field in typeof(Limits).GetFields(BindingFlags.Public | BindingFlags.Static))
            {
                if (field.Name == "LargestMemorySize") continue;
                string name = UpperSnake(field.Name);
                Assert.True(defines.ContainsKey(name), "Limits." + field.Name + ": ORV31T_" + name + " in ORV31T.h");
                Assert.Equal(defines[name], Convert.ToInt64(field.GetValue(null)), "Limits." + field.Name);
                ++compared;
            }
            var limitNames = new[] { "MEMORY_SIZE_TYPE", "MIN_INTERVAL", "MAX_INTERVAL", "MIN_COUNT", "CLOCK_MODE",
                                     "TRIGGER_KIND", "TRIGGER_SETTING" };
            int headerLimits = defines.Keys.Count(key => limitNames.Any(key.StartsWith));
            Assert.Equal(headerLimits, compared, "the header's limits that Limits holds");
            Assert.Equal(Math.Max(Limits.MemorySizeType0, Limits.MemorySizeType1), Limits.LargestMemorySize,
                         "LargestMemorySize");
        }

        // MemorySizeType0 -> MEMORY_SIZE_TYPE0, InvalidParameter -> INVALID_PARAMETER
        private static string UpperSnake(string name)
        {
            return Regex.Replace(name, "(?<=[a-z0-9])(?=[A-Z])", "_").ToUpperInvariant();
        }

        private static void Compare(string headerPath, string defPath)
        {
            Dictionary<string, string> declared = Imports();
            Dictionary<string, string> header = HeaderSignatures(File.ReadAllText(headerPath));
            Dictionary<string, int> exported = DefArgumentBytes(File.ReadAllText(defPath));

            Assert.Equal(13, exported.Count, "exports in ORV31T.def");
            Assert.Equal(Names(exported.Keys), Names(header.Keys), "functions declared in ORV31T.h");
            Assert.Equal(Names(exported.Keys), Names(declared.Keys), "DllImport methods of Native");
            foreach (var name in exported.Keys)
            {
                Assert.Equal(header[name], declared[name], "parameters of " + name);
                MethodInfo method = typeof(Native).GetMethod(name);
                Assert.Equal(exported[name], StackBytes32(method), "argument bytes of " + name + " on 32-bit");
            }
        }

        // IL only, neither requiring nor preferring 32 bits: the process picks
        // the architecture, and with it the ORV31T.dll that is loaded.
        private static void AnyCpu()
        {
            PortableExecutableKinds kind;
            ImageFileMachine machine;
            typeof(Native).Module.GetPEKind(out kind, out machine);
            Assert.Equal(PortableExecutableKinds.ILOnly, kind, "PE kind of ORV31T.Net.dll");
            Assert.Equal(ImageFileMachine.I386, machine, "machine of an AnyCPU assembly");
        }

        private static string Names(IEnumerable<string> names)
        {
            return string.Join(" ", names.OrderBy(n => n, StringComparer.Ordinal).ToArray());
        }

        // "byte handle, out byte deviceType" for each DllImport of Native,
        // after checking how it binds.
        private static Dictionary<string, string> Imports()
        {
            var result = new Dictionary<string, string>();
            foreach (MethodInfo method in typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static))
            {
                var import = (DllImportAttribute)Attribute.GetCustomAttribute(method, typeof(DllImportAttribute));
                if (import == null) continue;
                string name = method.Name;
                Assert.Equal("ORV31T", import.Value, name + ": library");
                Assert.Equal(CallingConvention.StdCall, import.CallingConvention, name + ": calling convention");
                Assert.True(import.ExactSpelling, name + ": ExactSpelling");
                Assert.Equal(name, import.EntryPoint ?? name, name + ": entry point");
                Assert.True(import.PreserveSig, name + ": PreserveSig");
                Assert.Equal(typeof(ResultCode), method.ReturnType, name + ": return type");
                result.Add(name, string.Join(", ", method.GetParameters().Select(Describe).ToArray()));
            }
            return result;
        }

        private static string Describe(ParameterInfo parameter)
        {
            Type type = parameter.ParameterType;
            if (type.IsByRef)
            {
                Assert.True(parameter.IsOut, parameter.Name + ": a pointer is an out parameter");
                return "out " + Keyword(type.GetElementType()) + " " + parameter.Name;
            }
            if (type.IsArray)
            {
                Assert.True(parameter.IsOut, parameter.Name + ": an array is written by the library ([Out])");
                return "out " + Keyword(type.GetElementType()) + "[] " + parameter.Name;
            }
            return Keyword(type) + " " + parameter.Name;
        }

        private static string Keyword(Type type)
        {
            if (type == typeof(byte)) return "byte";
            if (type == typeof(int)) return "int";
            if (type == typeof(uint)) return "uint";
            if (type == typeof(double)) return "double";
            return type.FullName;
        }

        // On 32-bit x86 every argument takes 4 bytes of stack except a double (8);
        // pointers, arrays and 8-bit values take a full 4.
        private static int StackBytes32(MethodInfo method)
        {
            return method.GetParameters().Sum(p => p.ParameterType == typeof(double) ? 8 : 4);
        }

        // The same description from the C prototypes.
        private static Dictionary<string, string> HeaderSignatures(string text)
        {
            text = Regex.Replace(text, @"/\*.*?\*/", " ", RegexOptions.Singleline);
            var result = new Dictionary<string, string>();
            var prototype = new Regex(@"ORV31T_EXPORT\s+ORV31T_RESULT\s+ORV31T_CALL\s+(\w+)\s*\(([^)]*)\)\s*;");
            var parameter = new Regex(@"^(?:const\s+)?(\w+)\s*(\*?)\s*(\w+)$");
            foreach (Match match in prototype.Matches(text))
            {
                var parts = new List<string>();
                foreach (string raw in match.Groups[2].Value.Split(','))
                {
                    Match p = parameter.Match(Regex.Replace(raw.Trim(), @"\s+", " "));
                    Assert.True(p.Success, match.Groups[1].Value + ": cannot read parameter '" + raw.Trim() + "'");
                    string type = CType(p.Groups[1].Value);
                    bool pointer = p.Groups[2].Value == "*";
                    string name = p.Groups[3].Value;
                    if (pointer && type == "double") parts.Add("out double[] " + name);
                    else parts.Add((pointer ? "out " : "") + type + " " + name);
                }
                result.Add(match.Groups[1].Value, string.Join(", ", parts.ToArray()));
            }
            return result;
        }

        private static string CType(string type)
        {
            switch (type)
            {
            case "uint8_t":
            case "ORV31T_HANDLE":
                return "byte";
            case "int32_t":
                return "int";
            case "uint32_t":
                return "uint";
            case "double":
                return "double";
            default:
                throw new TestFailure("ORV31T.h: no .NET type for C type " + type);
            }
        }

        // ORV31T_Start = ORV31T_Start@16 @7  ->  ORV31T_Start: 16
        private static Dictionary<string, int> DefArgumentBytes(string text)
        {
            var result = new Dictionary<string, int>();
            var line = new Regex(@"^\s*(\w+)\s*=\s*(\w+)@(\d+)\s+@\d+\s*$", RegexOptions.Multiline);
            foreach (Match match in line.Matches(text))
            {
                Assert.Equal(match.Groups[1].Value, match.Groups[2].Value, "ORV31T.def: export and decorated name");
                result.Add(match.Groups[1].Value, int.Parse(match.Groups[3].Value));
            }
            return result;
        }
    }
}
