"""orv31t.load: capture files of every writer read back, field for field and
bit for bit; files that do not follow the format refused at the right line."""

from __future__ import annotations

import datetime
import io
import struct
from pathlib import Path
from typing import List

import numpy
import pytest

import orv31t
from native_tool import noise_config, run_tool

WRITER_LINE = f"# writer: orv31t-python {orv31t.__version__}"
FIELDS = [
    "trigger_index", "serial", "device_type", "clock_mode", "interval", "count", "trigger_kind", "trigger_level",
    "trigger_setting", "recorded_utc", "sample_period", "unit", "library_version",
]  # fmt: skip


def bits(values) -> List[bytes]:
    return [struct.pack("<d", value) for value in numpy.asarray(values, dtype=numpy.float64).tolist()]


def expected_after_rewrite(original: str) -> str:
    """The native file as this package writes it again: only the writer line
    differs (and a file of the 14-line header gains '# unit: none')."""
    lines = original.split("\n")
    if not any(line.startswith("# unit: ") for line in lines):
        lines.insert(next(i for i, line in enumerate(lines) if line.startswith("# sample_period: ")) + 1, "# unit: none")
    return "\n".join(WRITER_LINE if line.startswith("# writer: ") else line for line in lines)


@pytest.mark.parametrize(
    "arguments",
    [
        ["--count", "3000", "--trigger", "2", "--level", "0.25", "--setting", "7", "--sample-period", "2.5e-07"],
        ["--count", "5000", "--interval", "40", "--clock", "1"],
    ],
    ids=["triggered-with-time", "untriggered"],
)
def test_a_native_capture_rewritten_differs_only_in_the_writer(library_path: Path, tmp_path: Path, arguments) -> None:
    config = noise_config(tmp_path, "noise.ini", -10.0, 10.0)
    native = tmp_path / "native.csv"
    run_tool(library_path, config, ["record"] + arguments + ["--out", str(native)], tmp_path)
    original = native.read_text(encoding="ascii")
    capture = orv31t.load(native)
    rows = [line.split(",") for line in original.splitlines() if not line.startswith("#")][1:]
    assert bits(capture.values) == bits([float(row[-1]) for row in rows])
    assert capture.writer.startswith("orv31t ") and len(capture) == len(rows)
    capture.to_csv(tmp_path / "again.csv")
    assert (tmp_path / "again.csv").read_bytes() == expected_after_rewrite(original).encode("ascii")


SPECIAL = [-0.0, 0.0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308, 0.1 + 0.2, 1e21, 123456789012345680000.0]


@pytest.mark.parametrize("triggered", [False, True])
@pytest.mark.parametrize("sample_period", [None, 3.3e-05])
def test_every_field_and_value_comes_back(tmp_path: Path, triggered: bool, sample_period) -> None:
    rng = numpy.random.default_rng(7)
    values = numpy.concatenate([SPECIAL, rng.integers(0, 2**64, 3000, dtype=numpy.uint64).view(numpy.float64)])
    values = values[numpy.isfinite(values)]
    capture = orv31t.Capture(
        values=values, trigger_index=1234 if triggered else None, serial=None if triggered else -7, device_type=1,
        clock_mode=2, interval=5, count=77, trigger_kind=3 if triggered else None,
        trigger_level=-0.0001 if triggered else None, trigger_setting=65536 if triggered else None,
        recorded_utc=datetime.datetime(2026, 12, 17, 2, 30, tzinfo=datetime.timezone.utc),
        sample_period=sample_period, unit="m/s^2" if triggered else None,
    )  # fmt: skip
    capture.to_csv(tmp_path / "c.csv")
    loaded = orv31t.load(tmp_path / "c.csv")
    assert bits(loaded.values) == bits(capture.values)
    assert {key: getattr(loaded, key) for key in FIELDS} == {key: getattr(capture, key) for key in FIELDS}
    assert loaded.writer == f"orv31t-python {orv31t.__version__}"
    with open(tmp_path / "c.csv", encoding="ascii") as stream:  # a stream does as well as a path
        assert bits(orv31t.load(stream).values) == bits(capture.values)


def test_the_earlier_header_without_a_unit_loads(tmp_path: Path) -> None:
    orv31t.Capture([1.0, 2.0], None, 1, 0, 0, 100, 2, unit="V").to_csv(tmp_path / "c.csv")
    text = (tmp_path / "c.csv").read_text().replace("# unit: V\n", "")
    capture = orv31t.load(io.StringIO(text))
    assert capture.unit is None and capture.values.tolist() == [1.0, 2.0]


GOOD = (
    "# ORV31T capture\n# serial: 1001\n# device_type: 0\n# clock_mode: 0\n# interval: 100\n# count: 3\n"
    "# trigger_kind: 0\n# trigger_level: 2.5\n# trigger_setting: 1\n# trigger_index: 1\n# sample_period: 0.5\n"
    "# unit: V\n# recorded_utc: 2026-12-17T02:30:00Z\n# library_version: 1.0.0\n# writer: orv31t 1.0.0\n"
    "index,from_trigger,time,value\n0,-1,0,1.5\n1,0,0.5,2\n2,1,1,-3e-04\n"
)

# (text to replace, its replacement, line named, words of the message)
MALFORMED = [
    ("# ORV31T capture", "# capture", 1, "not a capture file"),
    ("# device_type: 0\n", "", 3, "'# device_type: ...'"),
    ("# interval: 100", "# interval: 1e2", 5, "interval: '1e2' is not a whole number"),
    ("# trigger_level: 2.5", "# trigger_level: nan", 8, "trigger_level: 'nan' is not a finite number"),
    ("# sample_period: 0.5", "# sample_period: -0.5", 11, "sample_period: '-0.5' is not a number of seconds above 0"),
    ("# unit: V", "# unit:  V", 12, "must not begin or end with a space"),
    ("# recorded_utc: 2026-12-17T02:30:00Z", "# recorded_utc: yesterday", 13, "YYYY-MM-DDTHH:MM:SSZ"),
    ("# trigger_index: 1", "# trigger_index: none", 10, "all be 'none' or all be given"),
    ("index,from_trigger,time,value", "index,time,value", 16, "column row 'index,from_trigger,time,value'"),
    ("1,0,0.5,2\n", "1,0,0.5,2,7\n", 18, "a row of 4 cells (index,from_trigger,time,value), found 5"),
    ("1,0,0.5,2\n", "1,0,0.5,two\n", 18, "value 'two' is not a number"),
    ("1,0,0.5,2\n", "3,2,1.5,2\n", 18, "index 3 where 1 was due"),
    ("1,0,0.5,2\n", "1,1,0.5,2\n", 18, "from_trigger 1 is not index 1 - trigger_index 1"),
    ("1,0,0.5,2\n", "1,0,0.25,2\n", 18, "time 0.25 is not index 1 * sample_period"),
    ("2,1,1,-3e-04\n", "2,1,1,-3e-04", 19, "no line end"),
    ("# trigger_level: 2.5", "# trigger_level: none", 8, "trigger_level does not fit trigger_kind 0: that kind uses a level"),
    ("# trigger_kind: 0", "# trigger_kind: 4", 8, "trigger_level does not fit trigger_kind 4: that kind has no level"),
    ("# count: 3", "# count: 03", 6, "count: '03' is not a whole number"),
    ("0,-1,0,1.5\n1,0,0.5,2\n2,1,1,-3e-04\n", "", 17, "the capture holds no sample"),
    ("1,0,0.5,2\n", "\n1,0,0.5,2\n", 18, "empty line"),
    ("1,0,0.5,2\n", "+1,0,0.5,2\n", 18, "index +1 where 1 was due"),
    ("1.5", "1.5\r\r", 17, "value '1.5\\r' is not a number"),
    ("2.5", "2.5\u00b5", 8, "not ASCII"),
    ("# serial: 1001", "# serial: " + "9" * 5000, 2, "serial: '99999"),  # beyond int()'s own digit limit
    (GOOD[GOOD.index("# unit: ") :], "", 12, "the file ends inside the header, before '# unit: ...'"),
]


def test_crlf_line_ends_read_as_well_and_the_trigger_must_be_a_sample() -> None:
    assert orv31t.load(io.StringIO(GOOD.replace("\n", "\r\n"))).values.tolist() == [1.5, 2.0, -0.0003]
    beyond = GOOD.replace("trigger_index: 1", "trigger_index: 3").replace(",-1,0,", ",-3,0,")
    beyond = beyond.replace("1,0,0.5,", "1,-2,0.5,").replace("2,1,1,", "2,-1,1,")
    with pytest.raises(orv31t.CaptureFormatError, match=": line 20: trigger_index 3 names no sample of the 3$"):
        orv31t.load(io.StringIO(beyond))


@pytest.mark.parametrize("old, new, line, message", MALFORMED, ids=[f"{line}:{message}" for _, _, line, message in MALFORMED])
def test_a_malformed_file_is_refused_naming_the_line(tmp_path: Path, old: str, new: str, line: int, message: str) -> None:
    assert orv31t.load(io.StringIO(GOOD)).values.tolist() == [1.5, 2.0, -0.0003]
    path = tmp_path / "bad.csv"
    path.write_bytes(GOOD.replace(old, new, 1).encode("utf-8"))
    with pytest.raises(orv31t.CaptureFormatError) as caught:
        orv31t.load(path)
    assert caught.value.line == line and str(caught.value).startswith(f"{path}: line {line}: ")
    assert message in str(caught.value)


@pytest.fixture(scope="module")
def large_file() -> str:
    """A triggered capture with a time column, a few blocks of rows long,
    with many distinct values."""
    rng = numpy.random.default_rng(11)
    values = rng.integers(-32768, 32768, 120000) * (10.0 / 65536)
    values[[5, 70000]] = [float("nan"), -float("inf")]
    capture = orv31t.Capture(values, 100000, 1001, 0, 0, 100, 2097152, trigger_kind=0, trigger_level=0.5,
                             trigger_setting=1, sample_period=1e-06)  # fmt: skip
    out = io.StringIO()
    capture.to_csv(out)
    return out.getvalue()


# (row, the row's line as changed from "index,from_trigger,time,value", words of the message or None)
LARGE_CHANGES = [
    (90000, "{i},{f},{t},{v}0", None),  # another spelling of the same value
    (90000, "{i},{f},{t}0,{v}", None),  # another spelling of the same time
    (90001, "{i},{f},{t},{v}x", "value"),
    (90002, "{i},{f},{t},{v},", "a row of 4 cells"),
    (90003, "{i},{f},{t}1,{v}", "time"),
    (90004, "{i}0,{f},{t},{v}", "index"),
    (90005, "{i},0{f},{t},{v}", "from_trigger"),
    (90006, "{i},{f},{t},{v}\u00b5", "not ASCII"),
    (90007, "{i},{f},{t},1" + "0" * 70000, "longer than 65536"),
    (110008, "{i},{f},{t},2", None),
]


@pytest.mark.parametrize("row, change, message", LARGE_CHANGES)
def test_a_large_file_reads_as_line_by_line(large_file: str, row: int, change: str, message: str) -> None:
    lines = large_file.split("\n")
    at = 16 + row
    index, from_trigger, time, value = lines[at].split(",")
    if ("." not in value) and change.endswith("{v}0"):
        change = change[:-1] + ".0"
    if ("." not in time) and "{t}0" in change:
        change = change.replace("{t}0", "{t}.0")
    lines[at] = change.format(i=index, f=from_trigger, t=time, v=value)
    text = "\r\n".join(lines) if row % 2 else "\n".join(lines)
    if message is None:
        expected = [float(line.split(",")[-1]) for line in lines[16:-1]]
        assert bits(orv31t.load(io.BytesIO(text.encode("ascii"))).values) == bits(expected)
        return
    with pytest.raises(orv31t.CaptureFormatError) as caught:
        orv31t.load(io.BytesIO(text.encode("utf-8")))
    assert caught.value.line == at + 1 and message in caught.value.problem
