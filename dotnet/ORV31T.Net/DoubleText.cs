// Doubles as capture files write them, and back, exactly and the same on
// every runtime: the runtime's own "R" format and double.Parse differ
// between .NET Framework, .NET and mono, so neither is used.
//
// Format: the shortest digit string that reads back to the same double
// (closest to it when several are as short, an even last digit on a tie),
// laid out as C++ std::to_chars without format or precision lays it out:
// fixed or scientific, whichever is shorter, fixed on a tie; an exponent
// with a sign and at least two digits. 1.0 -> "1", 1e-4 -> "1e-04".
using System;
using System.Globalization;
using System.Numerics;
using System.Runtime.CompilerServices;
using System.Text;

namespace Orv31t
{
    internal static class DoubleText
    {
        private const int MantissaBits = 52;
        private const int ExponentBias = 1075; // biased exponent - this = exponent of the mantissa's lowest bit
        private const long HiddenBit = 1L << MantissaBits;
        private const int PowersCached = 400;

        private static readonly BigInteger[] PowersOfTen = MakePowersOfTen();

        private static BigInteger[] MakePowersOfTen()
        {
            var powers = new BigInteger[PowersCached];
            powers[0] = BigInteger.One;
            for (int i = 1; i < powers.Length; ++i) powers[i] = powers[i - 1] * 10;
            return powers;
        }

        private static BigInteger TenTo(int power)
        {
            return power < PowersCached ? PowersOfTen[power] : BigInteger.Pow(10, power);
        }

        /// <summary>As std::to_chars writes it; "nan", "-nan", "inf", "-inf" for the others.</summary>
        public static string Format(double value)
        {
            var text = new char[LongestText];
            return new string(text, 0, Write(value, text, 0));
        }

        /// <summary>The most characters <see cref="Write"/> writes.</summary>
        public const int LongestText = 32;

        /// <summary>
        /// Writes the text <see cref="Format"/> makes at buffer[at], which has
        /// room for <see cref="LongestText"/> characters: the end of the text.
        /// </summary>
        public static int Write(double value, char[] buffer, int at)
        {
            long bits = BitConverter.DoubleToInt64Bits(value);
            int biased = (int)((bits >> MantissaBits) & 0x7FF);
            long fraction = bits & (HiddenBit - 1);
            if (biased != 0 && biased != 0x7FF)
            {
                ulong digits;
                int exponent;
                ShortestNormal(biased, fraction, out digits, out exponent);
                int length = DigitCount(digits);
                // A whole number from 2^53 up in fixed form takes all its own digits.
                if (!(exponent > 0 && biased >= ExponentBias && IsFixed(length, exponent)))
                {
                    return Layout(bits < 0, digits, length, exponent, buffer, at);
                }
            }
            string text = SlowFormat(value);
            text.CopyTo(0, buffer, at, text.Length);
            return at + text.Length;
        }

        // The exact algorithm below, for what the fast one leaves: zeros,
        // subnormals, whole numbers past 2^53, NaN and the infinities.
        internal static string SlowFormat(double value)
        {
            long bits = BitConverter.DoubleToInt64Bits(value);
            bool negative = bits < 0;
            if (double.IsNaN(value)) return negative ? "-nan" : "nan";
            if (double.IsInfinity(value)) return negative ? "-inf" : "inf";
            if (value == 0.0) return negative ? "-0" : "0";
            string digits;
            int exponent; // value = digits * 10^exponent
            ShortestDigits(bits & long.MaxValue, out digits, out exponent);
            if (exponent > 0 && IsFixed(digits.Length, exponent))
            {
                // std::to_chars writes a whole number in fixed form with all
                // its digits, not the shortest digits padded with zeros.
                digits = ExactInteger(bits & long.MaxValue);
                exponent = 0;
            }
            return Layout(negative, digits, exponent);
        }

        // Shortest digits of a normal double after Ryu (Adams, 2018): the
        // bounds of the interval that reads back to the value, scaled by a
        // 128-bit power of five, lose digits together until they meet.
        // value = digits * 10^exponent; the same digits as ShortestDigits.
        private const int PowerBits = 125;
        // No static constructor: one would cost a check at every call under mono.
        private static readonly ulong[][] Powers = MakePowers();
        private static readonly ulong[] FivesLow = Powers[0], FivesHigh = Powers[1], InverseLow = Powers[2],
                                        InverseHigh = Powers[3];

        // 5^i to 125 bits, and 2^(bits(5^i) - 1 + 125) / 5^i rounded up, exactly.
        private static ulong[][] MakePowers()
        {
            var fivesLow = new ulong[326];
            var fivesHigh = new ulong[326];
            var inverseLow = new ulong[342];
            var inverseHigh = new ulong[342];
            BigInteger five = BigInteger.One, mask = (BigInteger.One << 64) - 1;
            for (int i = 0; i < 342; ++i, five *= 5)
            {
                int length = FiveBits(i);
                if (i < 326)
                {
                    BigInteger split = length >= PowerBits ? five >> (length - PowerBits) : five << (PowerBits - length);
                    fivesLow[i] = (ulong)(split & mask);
                    fivesHigh[i] = (ulong)(split >> 64);
                }
                BigInteger inverse = (BigInteger.One << (length - 1 + PowerBits)) / five + 1;
                inverseLow[i] = (ulong)(inverse & mask);
                inverseHigh[i] = (ulong)(inverse >> 64);
            }
            return new[] { fivesLow, fivesHigh, inverseLow, inverseHigh };
        }

        // The bits of 5^e (1 for e = 0), ceil(log2 5^e) otherwise.
        private static int FiveBits(int e)
        {
            return (int)(((uint)e * 1217359) >> 19) + 1;
        }

        private static int Log10OfTwoTo(int e)
        {
            return (int)(((uint)e * 78913) >> 18);
        }

        private static int Log10OfFiveTo(int e)
        {
            return (int)(((uint)e * 732923) >> 20);
        }

        private static bool MultipleOfFiveTo(ulong value, int power)
        {
            int count = 0;
            while (value != 0 && value % 5 == 0)
            {
                value /= 5;
                ++count;
            }
            return count >= power;
        }

        // (m * (high:low)) >> shift, where shift is at least 64 and the result fits 64 bits.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static ulong MultiplyShift(ulong m, ulong low, ulong high, int shift)
        {
            ulong lowHigh;
            Multiply(m, low, out lowHigh);
            ulong highHigh;
            ulong highLow = Multiply(m, high, out highHigh);
            ulong sumLow = highLow + lowHigh;
            if (sumLow < highLow) ++highHigh;
            int rest = shift - 64;
            if (rest == 0) return sumLow;
            if (rest >= 64) return highHigh >> (rest - 64);
            return (sumLow >> rest) | (highHigh << (64 - rest));
        }

        // The 128-bit product of a and b: its low half, the high half in high.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static ulong Multiply(ulong a, ulong b, out ulong high)
        {
            ulong aLow = (uint)a, aHigh = a >> 32, bLow = (uint)b, bHigh = b >> 32;
            ulong lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow, highHigh = aHigh * bHigh;
            ulong middle = (lowLow >> 32) + (uint)lowHigh + (uint)highLow;
            high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
            return (middle << 32) | (uint)lowLow;
        }

        // x / 10 and x / 100 by multiplication: 64-bit division is slow under mono.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static ulong Tenth(ulong x)
        {
            ulong high;
            Multiply(x, 0xCCCCCCCCCCCCCCCDUL, out high);
            return high >> 3;
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static ulong Hundredth(ulong x)
        {
            ulong high;
            Multiply(x >> 2, 0x28F5C28F5C28F5C3UL, out high);
            return high >> 2;
        }

        private static void ShortestNormal(int biased, long fraction, out ulong digits, out int exponent)
        {
            int e2 = biased - ExponentBias - 2;
            ulong m2 = (ulong)(fraction | HiddenBit);
            bool even = (m2 & 1) == 0;
            ulong mv = 4 * m2;
            ulong mmShift = fraction != 0 || biased <= 1 ? 1UL : 0UL;
            ulong vr, vp, vm;
            int e10;
            bool vmTrailingZeros = false, vrTrailingZeros = false;
            if (e2 >= 0)
            {
                int q = Log10OfTwoTo(e2) - (e2 > 3 ? 1 : 0);
                e10 = q;
                int k = PowerBits + FiveBits(q) - 1;
                int i = -e2 + q + k;
                vr = MultiplyShift(4 * m2, InverseLow[q], InverseHigh[q], i);
                vp = MultiplyShift(4 * m2 + 2, InverseLow[q], InverseHigh[q], i);
                vm = MultiplyShift(4 * m2 - 1 - mmShift, InverseLow[q], InverseHigh[q], i);
                if (q <= 21)
                {
                    if (mv % 5 == 0) vrTrailingZeros = MultipleOfFiveTo(mv, q);
                    else if (even) vmTrailingZeros = MultipleOfFiveTo(mv - 1 - mmShift, q);
                    else if (MultipleOfFiveTo(mv + 2, q)) --vp;
                }
            }
            else
            {
                int q = Log10OfFiveTo(-e2) - (-e2 > 1 ? 1 : 0);
                e10 = q + e2;
                int i = -e2 - q;
                int k = FiveBits(i) - PowerBits;
                int j = q - k;
                vr = MultiplyShift(4 * m2, FivesLow[i], FivesHigh[i], j);
                vp = MultiplyShift(4 * m2 + 2, FivesLow[i], FivesHigh[i], j);
                vm = MultiplyShift(4 * m2 - 1 - mmShift, FivesLow[i], FivesHigh[i], j);
                if (q <= 1)
                {
                    vrTrailingZeros = true;
                    if (even) vmTrailingZeros = mmShift == 1;
                    else --vp;
                }
                else if (q < 63)
                {
                    vrTrailingZeros = (mv & ((1UL << q) - 1)) == 0;
                }
            }
            int removed = 0;
            ulong lastRemoved = 0;
            if (vmTrailingZeros || vrTrailingZeros)
            {
                while (true)
                {
                    ulong vpTenth = Tenth(vp), vmTenth = Tenth(vm);
                    if (vpTenth <= vmTenth) break;
                    ulong vrTenth = Tenth(vr);
                    vmTrailingZeros &= vm - vmTenth * 10 == 0;
                    vrTrailingZeros &= lastRemoved == 0;
                    lastRemoved = vr - vrTenth * 10;
                    vr = vrTenth;
                    vp = vpTenth;
                    vm = vmTenth;
                    ++removed;
                }
                if (vmTrailingZeros)
                {
                    while (true)
                    {
                        ulong vmTenth = Tenth(vm);
                        if (vm - vmTenth * 10 != 0) break;
                        ulong vrTenth = Tenth(vr);
                        vrTrailingZeros &= lastRemoved == 0;
                        lastRemoved = vr - vrTenth * 10;
                        vr = vrTenth;
                        vp = Tenth(vp);
                        vm = vmTenth;
                        ++removed;
                    }
                }
                if (vrTrailingZeros && lastRemoved == 5 && vr % 2 == 0) lastRemoved = 4; // a tie: the even digit
                digits = vr + ((vr == vm && (!even || !vmTrailingZeros)) || lastRemoved >= 5 ? 1UL : 0UL);
            }
            else
            {
                bool roundUp = false;
                ulong vpHundredth = Hundredth(vp), vmHundredth = Hundredth(vm);
                if (vpHundredth > vmHundredth)
                {
                    ulong vrHundredth = Hundredth(vr);
                    roundUp = vr - vrHundredth * 100 >= 50;
                    vr = vrHundredth;
                    vp = vpHundredth;
                    vm = vmHundredth;
                    removed += 2;
                }
                while (true)
                {
                    ulong vpTenth = Tenth(vp), vmTenth = Tenth(vm);
                    if (vpTenth <= vmTenth) break;
                    ulong vrTenth = Tenth(vr);
                    roundUp = vr - vrTenth * 10 >= 5;
                    vr = vrTenth;
                    vp = vpTenth;
                    vm = vmTenth;
                    ++removed;
                }
                digits = vr + (vr == vm || roundUp ? 1UL : 0UL);
            }
            exponent = e10 + removed;
        }

        private static readonly ulong[] PowersOfTenBelow = MakeDecimalPowers();

        private static ulong[] MakeDecimalPowers()
        {
            var powers = new ulong[20];
            powers[0] = 1;
            for (int i = 1; i < powers.Length; ++i) powers[i] = powers[i - 1] * 10;
            return powers;
        }

        private static int DigitCount(ulong value)
        {
            int count = 1;
            while (count < 20 && value >= PowersOfTenBelow[count]) ++count;
            return count;
        }

        // digits * 10^exponent laid out as Layout below lays it out.
        private static int Layout(bool negative, ulong digits, int length, int exponent, char[] buffer, int at)
        {
            if (negative) buffer[at++] = '-';
            if (IsFixed(length, exponent))
            {
                if (exponent >= 0)
                {
                    at = PutDigits(digits, length, buffer, at);
                    for (int i = 0; i < exponent; ++i) buffer[at++] = '0';
                }
                else if (-exponent < length)
                {
                    // The digits after the point first, then those before it.
                    int point = at + length + exponent;
                    PutDigits(digits, length, buffer, at + 1);
                    Array.Copy(buffer, at + 1, buffer, at, length + exponent);
                    buffer[point] = '.';
                    at += length + 1;
                }
                else
                {
                    buffer[at++] = '0';
                    buffer[at++] = '.';
                    for (int i = 0; i < -exponent - length; ++i) buffer[at++] = '0';
                    at = PutDigits(digits, length, buffer, at);
                }
                return at;
            }
            // d.ddd: the digits written one place on, the first moved before the point.
            PutDigits(digits, length, buffer, at + 1);
            buffer[at] = buffer[at + 1];
            if (length > 1)
            {
                buffer[at + 1] = '.';
                at += length + 1;
            }
            else
            {
                at += 1;
            }
            int scientific = exponent + length - 1;
            buffer[at++] = 'e';
            buffer[at++] = scientific < 0 ? '-' : '+';
            int magnitude = Math.Abs(scientific);
            if (magnitude >= 100) buffer[at++] = (char)('0' + magnitude / 100);
            buffer[at++] = (char)('0' + magnitude / 10 % 10);
            buffer[at++] = (char)('0' + magnitude % 10);
            return at;
        }

        private static readonly char[] DigitPairs = MakeDigitPairs();

        private static char[] MakeDigitPairs()
        {
            var pairs = new char[200];
            for (int i = 0; i < 100; ++i)
            {
                pairs[2 * i] = (char)('0' + i / 10);
                pairs[2 * i + 1] = (char)('0' + i % 10);
            }
            return pairs;
        }

        // Two digits a division, in 32 bits below 10^8: 64-bit division is slow under mono.
        private static int PutDigits(ulong digits, int length, char[] buffer, int at)
        {
            int i = at + length;
            while (digits >= 100000000)
            {
                ulong upper = digits / 100000000;
                uint lower = (uint)(digits - upper * 100000000);
                for (int j = 0; j < 4; ++j)
                {
                    uint pair = lower % 100;
                    lower /= 100;
                    buffer[--i] = DigitPairs[2 * pair + 1];
                    buffer[--i] = DigitPairs[2 * pair];
                }
                digits = upper;
            }
            uint rest = (uint)digits;
            while (rest >= 100)
            {
                uint pair = rest % 100;
                rest /= 100;
                buffer[--i] = DigitPairs[2 * pair + 1];
                buffer[--i] = DigitPairs[2 * pair];
            }
            if (rest >= 10)
            {
                buffer[--i] = DigitPairs[2 * rest + 1];
                buffer[--i] = DigitPairs[2 * rest];
            }
            else
            {
                buffer[--i] = (char)('0' + rest);
            }
            return at + length;
        }

        /// <summary>As a JavaScript literal: NaN, Infinity, -Infinity, and -0 for negative zero.</summary>
        public static string JavaScriptLiteral(double value)
        {
            if (double.IsNaN(value)) return "NaN";
            if (double.IsInfinity(value)) return value > 0 ? "Infinity" : "-Infinity";
            return Format(value);
        }

        // Fixed when it is not longer than scientific: "0.001" and "1e-04",
        // "10000" and "1e+05", "123400000" and "1.234e+09".
        private static bool IsFixed(int length, int exponent)
        {
            int lower = length == 1 ? -3 : -(length + 3);
            int upper = length == 1 ? 4 : 5;
            return exponent >= lower && exponent <= upper;
        }

        // The whole number a double of at least 2^53 holds, in full.
        private static string ExactInteger(long bits)
        {
            int biased = (int)(bits >> MantissaBits);
            long mantissa = (bits & (HiddenBit - 1)) | HiddenBit;
            int binaryExponent = biased - ExponentBias;
            BigInteger whole = binaryExponent >= 0 ? new BigInteger(mantissa) << binaryExponent
                                                   : new BigInteger(mantissa >> -binaryExponent);
            return whole.ToString(CultureInfo.InvariantCulture);
        }

        private static string Layout(bool negative, string digits, int exponent)
        {
            int length = digits.Length;
            var text = new StringBuilder(32);
            if (negative) text.Append('-');
            if (IsFixed(length, exponent))
            {
                if (exponent >= 0)
                {
                    text.Append(digits).Append('0', exponent);
                }
                else if (-exponent < length)
                {
                    text.Append(digits, 0, length + exponent).Append('.').Append(digits, length + exponent, -exponent);
                }
                else
                {
                    text.Append("0.").Append('0', -exponent - length).Append(digits);
                }
                return text.ToString();
            }
            text.Append(digits[0]);
            if (length > 1) text.Append('.').Append(digits, 1, length - 1);
            int scientific = exponent + length - 1;
            text.Append(scientific < 0 ? "e-" : "e+");
            int magnitude = Math.Abs(scientific);
            if (magnitude < 10) text.Append('0');
            text.Append(magnitude.ToString(CultureInfo.InvariantCulture));
            return text.ToString();
        }

        // The shortest digits of a positive finite double, after Burger and
        // Dybvig's free-format algorithm: value = digits * 10^exponent. The
        // bounds count as reading back to the value when its mantissa is even
        // (a reader rounds half to even).
        private static void ShortestDigits(long bits, out string digits, out int exponent)
        {
            int biased = (int)(bits >> MantissaBits);
            long mantissa = bits & (HiddenBit - 1);
            int binaryExponent;
            if (biased == 0)
            {
                binaryExponent = 1 - ExponentBias;
            }
            else
            {
                mantissa |= HiddenBit;
                binaryExponent = biased - ExponentBias;
            }

            // Integers below 2^53 are exact, so their digits are their own.
            if (binaryExponent >= -MantissaBits && binaryExponent <= 0 &&
                (mantissa & ((1L << -binaryExponent) - 1)) == 0)
            {
                string whole = (mantissa >> -binaryExponent).ToString(CultureInfo.InvariantCulture);
                int end = whole.Length;
                while (whole[end - 1] == '0') --end;
                digits = whole.Substring(0, end);
                exponent = whole.Length - end;
                return;
            }

            bool even = (mantissa & 1) == 0;
            bool narrowBelow = mantissa == HiddenBit && biased > 1;
            if (binaryExponent < 0 && SmallShortestDigits(BitConverter.Int64BitsToDouble(bits), mantissa,
                                                          binaryExponent, even, narrowBelow, out digits, out exponent))
            {
                return;
            }
            BigInteger r, s, plus, minus;
            if (binaryExponent >= 0)
            {
                BigInteger unit = BigInteger.One << binaryExponent;
                if (!narrowBelow)
                {
                    r = new BigInteger(mantissa) * unit * 2;
                    s = 2;
                    plus = unit;
                    minus = unit;
                }
                else
                {
                    r = new BigInteger(mantissa) * unit * 4;
                    s = 4;
                    plus = unit * 2;
                    minus = unit;
                }
            }
            else if (!narrowBelow)
            {
                r = new BigInteger(mantissa) * 2;
                s = BigInteger.One << (1 - binaryExponent);
                plus = 1;
                minus = 1;
            }
            else
            {
                r = new BigInteger(mantissa) * 4;
                s = BigInteger.One << (2 - binaryExponent);
                plus = 2;
                minus = 1;
            }

            double value = BitConverter.Int64BitsToDouble(bits);
            int k = (int)Math.Ceiling(Math.Log10(value) - 1e-10);
            if (k >= 0)
            {
                s *= TenTo(k);
            }
            else
            {
                BigInteger scale = TenTo(-k);
                r *= scale;
                plus *= scale;
                minus *= scale;
            }
            // The estimate may be one off either way.
            while (even ? r + plus >= s : r + plus > s)
            {
                s *= 10;
                ++k;
            }
            while (even ? (r + plus) * 10 < s : (r + plus) * 10 <= s)
            {
                r *= 10;
                plus *= 10;
                minus *= 10;
                --k;
            }

            var text = new StringBuilder(17);
            while (true)
            {
                BigInteger remainder;
                int digit = (int)BigInteger.DivRem(r * 10, s, out remainder);
                r = remainder;
                plus *= 10;
                minus *= 10;
                bool low = even ? r <= minus : r < minus;
                bool high = even ? r + plus >= s : r + plus > s;
                if (!low && !high)
                {
                    text.Append((char)('0' + digit));
                    continue;
                }
                if (low && high)
                {
                    int half = (r * 2).CompareTo(s);
                    if (half > 0 || (half == 0 && digit % 2 == 1)) ++digit;
                }
                else if (high)
                {
                    ++digit;
                }
                text.Append((char)('0' + digit));
                break;
            }
            int end2 = text.Length;
            while (end2 > 1 && text[end2 - 1] == '0') --end2;
            digits = text.ToString(0, end2);
            exponent = k - text.Length + (text.Length - end2);
        }

        // The same in 64-bit integers, for the common magnitudes (about 1e-3
        // to 2^53) where every number of the algorithm fits: false otherwise.
        // The powers of two that r, s and the bounds share are left out.
        private static bool SmallShortestDigits(double value, long mantissa, int binaryExponent, bool even,
                                                bool narrowBelow, out string digits, out int exponent)
        {
            digits = null;
            exponent = 0;
            const ulong Limit = ulong.MaxValue / 11; // r * 10, plus * 10 and r + plus stay below 11 s
            int k = (int)Math.Ceiling(Math.Log10(value) - 1e-10);
            if (k < -3 || k > 17) return false;
            ulong r = (ulong)mantissa * (narrowBelow ? 4UL : 2UL);
            ulong plus = narrowBelow ? 2UL : 1UL;
            ulong minus = 1;
            int twos = (narrowBelow ? 2 : 1) - binaryExponent; // s = 2^twos before scaling
            ulong s;
            if (k >= 0)
            {
                twos += k;
                if (twos > 60) return false;
                ulong five = 1;
                for (int i = 0; i < k; ++i) five *= 5;
                s = 1UL << twos;
                if (s > Limit / five) return false;
                s *= five;
            }
            else
            {
                twos += k;
                if (twos < 0 || twos > 60) return false;
                ulong five = 1;
                for (int i = 0; i < -k; ++i) five *= 5;
                if (r > Limit / five) return false;
                r *= five;
                plus *= five;
                minus *= five;
                s = 1UL << twos;
            }
            if (s > Limit || r > Limit) return false;
            while (even ? r + plus >= s : r + plus > s)
            {
                if (s > Limit / 10) return false;
                s *= 10;
                ++k;
            }
            while (even ? (r + plus) * 10 < s : (r + plus) * 10 <= s)
            {
                r *= 10;
                plus *= 10;
                minus *= 10;
                --k;
            }

            var text = new StringBuilder(17);
            while (true)
            {
                ulong scaled = r * 10;
                int digit = (int)(scaled / s);
                r = scaled - (ulong)digit * s;
                plus *= 10;
                minus *= 10;
                bool low = even ? r <= minus : r < minus;
                bool high = even ? r + plus >= s : r + plus > s;
                if (!low && !high)
                {
                    text.Append((char)('0' + digit));
                    continue;
                }
                if (low && high)
                {
                    ulong twice = r * 2;
                    if (twice > s || (twice == s && digit % 2 == 1)) ++digit;
                }
                else if (high)
                {
                    ++digit;
                }
                text.Append((char)('0' + digit));
                break;
            }
            int end = text.Length;
            while (end > 1 && text[end - 1] == '0') --end;
            digits = text.ToString(0, end);
            exponent = k - end;
            return true;
        }

        /// <summary>
        /// The double nearest to a decimal text ("-1.25e-07", "3", "0.5", ".5",
        /// "1."), rounded half to even; "nan", "inf" and their negatives too
        /// ("-nan": a NaN with its sign bit set). False for any other text, and
        /// for a number that rounds to infinity or, having a nonzero digit, to zero.
        /// </summary>
        public static bool TryParse(string text, out double value)
        {
            return Parse(text, 0, text.Length, out value) == ParseResult.Number;
        }

        /// <summary>What <see cref="Parse"/> made of a text.</summary>
        internal enum ParseResult
        {
            Number,
            Malformed,
            Overflow,
            Underflow,
        }

        // Every digit after the first KeptDigits significant ones only matters
        // through whether one of them is nonzero: the midpoint between two
        // doubles, where rounding changes, has at most 768 significant digits,
        // so no midpoint lies strictly between the kept prefix and that prefix
        // followed by a nonzero digit. Keeping the prefix and a final 1 for
        // "more follows" rounds exactly as the whole text does, in time linear
        // in its length.
        private const int KeptDigits = 800;

        /// <summary>The double that text[start, end) spells, as <see cref="TryParse"/> reads it.</summary>
        internal static ParseResult Parse(string text, int start, int end, out double value)
        {
            value = 0.0;
            int position = start;
            bool negative = position < end && text[position] == '-';
            if (negative) ++position;
            if (end - position == 3 && string.CompareOrdinal(text, position, "nan", 0, 3) == 0)
            {
                long quiet = BitConverter.DoubleToInt64Bits(double.NaN) & long.MaxValue;
                value = BitConverter.Int64BitsToDouble(negative ? quiet | long.MinValue : quiet);
                return ParseResult.Number;
            }
            if (end - position == 3 && string.CompareOrdinal(text, position, "inf", 0, 3) == 0)
            {
                value = negative ? double.NegativeInfinity : double.PositiveInfinity;
                return ParseResult.Number;
            }

            int integerStart = position;
            while (position < end && IsDigit(text[position])) ++position;
            int integerDigits = position - integerStart;
            int fractionStart = position, fractionDigits = 0;
            if (position < end && text[position] == '.')
            {
                fractionStart = ++position;
                while (position < end && IsDigit(text[position])) ++position;
                fractionDigits = position - fractionStart;
            }
            if (integerDigits + fractionDigits == 0) return ParseResult.Malformed;
            long exponent = 0;
            if (position < end && (text[position] == 'e' || text[position] == 'E'))
            {
                ++position;
                bool negativeExponent = position < end && text[position] == '-';
                if (position < end && (text[position] == '+' || text[position] == '-')) ++position;
                int exponentStart = position;
                const long Saturated = 1000000000000000L; // far beyond any double, with room to add
                while (position < end && IsDigit(text[position]))
                {
                    if (exponent < Saturated) exponent = exponent * 10 + (text[position] - '0');
                    ++position;
                }
                if (position == exponentStart) return ParseResult.Malformed;
                if (negativeExponent) exponent = -exponent;
            }
            if (position != end) return ParseResult.Malformed;

            // The mantissa's digits as one sequence: digit i stands for
            // 10^(exponent - fractionDigits + count - 1 - i).
            int count = integerDigits + fractionDigits;
            var mantissa = new Digits(text, integerStart, integerDigits, fractionStart);
            int first = 0;
            while (first < count && mantissa.At(first) == 0) ++first;
            if (first == count)
            {
                value = negative ? -0.0 : 0.0;
                return ParseResult.Number;
            }
            int last = count - 1;
            while (mantissa.At(last) == 0) --last;
            bool truncated = last - first + 1 > KeptDigits;
            int taken = truncated ? KeptDigits : last - first + 1;
            // significand * 10^scale, the significand of `digits` digits.
            long scale = exponent - fractionDigits + count - 1 - (first + taken - 1);
            int digits = taken + (truncated ? 1 : 0);
            if (truncated) --scale;

            // value < 10^(scale + digits): beyond 1e310 it is infinite, below
            // 1e-330 under half the smallest double.
            if (scale + digits > 310) return ParseResult.Overflow;
            if (scale + digits < -330) return ParseResult.Underflow;

            double magnitude;
            if (digits <= 15 && scale >= -22 && scale <= 22)
            {
                // Both operands exact: one correctly rounded operation.
                long whole = 0;
                for (int i = first; i < first + taken; ++i) whole = whole * 10 + mantissa.At(i);
                magnitude = scale >= 0 ? whole * ExactPowerOfTen((int)scale) : whole / ExactPowerOfTen((int)-scale);
            }
            else
            {
                BigInteger numerator = BigInteger.Zero;
                long chunk = 0;
                int inChunk = 0;
                for (int i = first; i < first + taken; ++i)
                {
                    chunk = chunk * 10 + mantissa.At(i);
                    if (++inChunk == 18)
                    {
                        numerator = numerator * TenTo(18) + chunk;
                        chunk = 0;
                        inChunk = 0;
                    }
                }
                if (truncated)
                {
                    chunk = chunk * 10 + 1;
                    ++inChunk;
                }
                numerator = numerator * TenTo(inChunk) + chunk;
                BigInteger denominator = BigInteger.One;
                if (scale >= 0) numerator *= TenTo((int)scale);
                else denominator = TenTo((int)-scale);
                if (!TryNearest(numerator, denominator, out magnitude)) return ParseResult.Overflow;
            }
            if (magnitude == 0.0) return ParseResult.Underflow;
            value = negative ? -magnitude : magnitude;
            return ParseResult.Number;
        }

        // The digits of a mantissa, those before the point and after it, as one sequence.
        private struct Digits
        {
            private readonly string text;
            private readonly int integerStart, integerDigits, fractionStart;

            public Digits(string text, int integerStart, int integerDigits, int fractionStart)
            {
                this.text = text;
                this.integerStart = integerStart;
                this.integerDigits = integerDigits;
                this.fractionStart = fractionStart;
            }

            public int At(int i)
            {
                return text[i < integerDigits ? integerStart + i : fractionStart + i - integerDigits] - '0';
            }
        }

        private static readonly double[] SmallPowers = {
            1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
        };

        private static double ExactPowerOfTen(int power)
        {
            return SmallPowers[power];
        }

        private static bool IsDigit(char c)
        {
            return c >= '0' && c <= '9';
        }

        // The double nearest to numerator / denominator (both positive).
        private static bool TryNearest(BigInteger numerator, BigInteger denominator, out double value)
        {
            value = 0.0;
            // Scale so that the quotient has 53 bits: quotient * 2^-shift.
            int shift = 53 - (BitLength(numerator) - BitLength(denominator));
            BigInteger quotient, remainder, divisor;
            Divide(numerator, denominator, shift, out quotient, out remainder, out divisor);
            if (quotient >= (BigInteger.One << 53))
            {
                --shift;
                Divide(numerator, denominator, shift, out quotient, out remainder, out divisor);
            }
            else if (quotient < (BigInteger.One << 52))
            {
                ++shift;
                Divide(numerator, denominator, shift, out quotient, out remainder, out divisor);
            }
            // Below the normal range the lowest bit is worth 2^-1074: fewer bits.
            if (52 - shift + ExponentBias - MantissaBits < 1)
            {
                shift = ExponentBias - 1;
                Divide(numerator, denominator, shift, out quotient, out remainder, out divisor);
            }
            int half = (remainder * 2).CompareTo(divisor);
            if (half > 0 || (half == 0 && !quotient.IsEven)) quotient += 1;
            if (quotient == (BigInteger.One << 53))
            {
                quotient >>= 1;
                --shift;
            }
            long mantissa = (long)quotient;
            long bits;
            if (mantissa < HiddenBit)
            {
                bits = mantissa; // subnormal (or the smallest normal, reached by rounding up)
            }
            else
            {
                long biased = 52 - shift + ExponentBias - MantissaBits;
                if (biased >= 2047) return false;
                bits = (biased << MantissaBits) | (mantissa - HiddenBit);
            }
            value = BitConverter.Int64BitsToDouble(bits);
            return true;
        }

        private static void Divide(BigInteger numerator, BigInteger denominator, int shift, out BigInteger quotient,
                                   out BigInteger remainder, out BigInteger divisor)
        {
            BigInteger dividend = shift >= 0 ? numerator << shift : numerator;
            divisor = shift >= 0 ? denominator : denominator << -shift;
            quotient = BigInteger.DivRem(dividend, divisor, out remainder);
        }

        private static int BitLength(BigInteger value)
        {
            byte[] bytes = value.ToByteArray();
            int top = bytes.Length - 1;
            while (top > 0 && bytes[top] == 0) --top;
            int bits = top * 8;
            for (int b = bytes[top]; b != 0; b >>= 1) ++bits;
            return bits;
        }
    }
}
