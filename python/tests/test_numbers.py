"""Doubles in capture files: the same text as the orv31t tool writes (C++
std::to_chars, shortest round trip, fixed or scientific by length)."""

from __future__ import annotations

import random
import struct
from pathlib import Path

import numpy
import pytest

from native_tool import noise_config, run_tool
from orv31t._numbers import fixed_texts_are, format_double, product_texts


def double_from_bits(bits: int) -> float:
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def random_double(rng: random.Random, low_exponent: int, high_exponent: int) -> float:
    """A random bit pattern with its binary exponent field in the range given."""
    exponent = rng.randint(low_exponent + 1023, high_exponent + 1023)
    return double_from_bits((exponent << 52) | rng.getrandbits(52))


@pytest.mark.parametrize(
    "value, text",
    [
        (1.0, "1"), (0.0001, "1e-04"), (0.001, "0.001"), (1e16, "1e+16"), (123456789012.0, "123456789012"),
        (-0.0, "-0"), (0.0, "0"), (2.5e-07, "2.5e-07"), (100000.0, "1e+05"), (10000.0, "10000"),
        (0.1 + 0.2, "0.30000000000000004"), (5e-324, "5e-324"), (1.7976931348623157e308, "1.7976931348623157e+308"),
        # A whole number written in fixed form is its exact value, not the shortest digits padded.
        (123456789012345680000.0, "123456789012345683968"), (2.0**60, "1152921504606846976"), (1e21, "1e+21"),
        (-12345.678, "-12345.678"), (float("nan"), "nan"), (float("-inf"), "-inf"),
    ],
)  # fmt: skip
def test_layout(value: float, text: str) -> None:
    assert format_double(value) == text


def test_the_same_text_as_the_native_tool(library_path: Path, tmp_path: Path) -> None:
    rng = random.Random(20261217)
    checked = 0
    for run in range(8):
        # Calibrations from tiny (the first: near the subnormals) to huge make
        # values of every magnitude; the sample period, a random bit pattern
        # below a day, makes the time column.
        # Half of them near 1, where fixed and scientific forms compete.
        exponents = (-1022, -1015) if run == 0 else (-600, 600) if run < 4 else (-30, 75)
        low, high = -random_double(rng, *exponents), random_double(rng, *exponents)
        period = random_double(rng, -1000, 15) if run < 4 else random_double(rng, -40, 15)
        config = noise_config(tmp_path, f"n{run}.ini", low, high, seed=run + 1)
        out = tmp_path / f"n{run}.csv"
        run_tool(library_path, config, ["record", "--count", "4096", "--sample-period", repr(period), "--out", str(out)], tmp_path)
        lines = out.read_text(encoding="ascii").splitlines()
        assert f"# sample_period: {format_double(period)}" in lines
        rows = [line.split(",") for line in lines if not line.startswith("#")][1:]
        assert len(rows) == 4096
        for _, time, value in rows:
            assert format_double(float(time)) == time
            assert format_double(float(value)) == value
            checked += 2
    assert checked == 8 * 4096 * 2

    # Trigger levels as given, in the header.
    config = noise_config(tmp_path, "levels.ini", -10.0, 10.0)
    for level in [1.0, 0.0001, 0.001, -0.0, 2.5e-07, -9.999999999999998, 3.0000000000000004]:
        out = tmp_path / "level.csv"
        run_tool(library_path, config, ["record", "--count", "10", "--trigger", "2", "--level", repr(level), "--out", str(out)], tmp_path)
        assert f"# trigger_level: {format_double(level)}\n" in out.read_text(encoding="ascii")


@pytest.mark.parametrize(
    "factor, first, count",
    [
        (1e-06, 0, 20000), (1e-06, 2097152 - 20000, 20000), (2.5e-07, 0, 20000), (1e-08, 1000000, 20000),
        (0.1, 0, 20000), (7.0, 0, 20000), (123.0, 10**7, 5000), (1e-4, 0, 20000), (5e-05, 0, 20000),
        (1 / 3, 0, 20000), (3.3e-09, 0, 20000), (1e-20, 0, 5000), (1.5e-300, 0, 2000), (9.87654321e15, 0, 2000),
    ],
)  # fmt: skip
def test_products_in_bulk_are_written_as_one_by_one(factor: float, first: int, count: int) -> None:
    # Times (index x sample_period) are laid out in bulk where their digits
    # are sure, through repr or format_double elsewhere.
    matrix, lengths = product_texts(first, count, factor)
    texts = [bytes(row[:length]).decode("ascii") for row, length in zip(matrix, lengths.tolist())]
    assert texts == [format_double(float(index) * factor) for index in range(first, first + count)]
    assert not matrix[numpy.arange(matrix.shape[1]) >= lengths[:, None]].any()


def test_texts_read_in_bulk_only_as_their_double() -> None:
    # The bulk check may leave a text to the exact one, never take a text
    # that reads as another double.
    rng = random.Random(9)
    doubles, texts = [], []
    for _ in range(20000):
        value = rng.randrange(1, 2**21) * rng.choice([1e-06, 2.5e-07, 1e-08, 0.1, 3.0])
        text = repr(value)
        near = [text, text + "0", "0" + text, text[:-1], text[:-1] + str((int(text[-1]) + 1) % 10), f"{value:.17f}",
                f"{value:.25g}", f"{value:.15g}", f"{value:.16g}", text.replace(".", "")]  # fmt: skip
        for spelled in near:
            if len(spelled) > 24:
                continue
            doubles.append(value)
            texts.append(spelled)
    doubles += [0.0, 0.0, 5e-324]
    texts += ["0", "0.000", "0"]
    encoded = numpy.array([text.encode("ascii") for text in texts], dtype="S24")
    lengths = numpy.array([len(text) for text in texts])
    taken = fixed_texts_are(encoded.view(numpy.uint8).reshape(len(texts), 24), lengths, numpy.array(doubles))
    exact = numpy.array([float(text) == value for text, value in zip(texts, doubles)])
    assert not (taken & ~exact).any(), [t for t, bad in zip(texts, taken & ~exact) if bad][:5]
    assert taken.sum() > 0.9 * exact.sum()
