"""orv31t.load and Capture.to_csv against the case book that every reader and
writer of capture files follows (tests/capture-files/cases.tsv): each file is
accepted and written back as the named file, but for the writer line, or
refused at the given line with the given words."""

from __future__ import annotations

import io
from typing import List, Union

import pytest

import orv31t
from conftest import ROOT

CASE_BOOK = ROOT / "tests" / "capture-files"


def case_book() -> list:
    cases = []
    for row in (CASE_BOOK / "cases.tsv").read_text(encoding="ascii").splitlines():
        if row and not row.startswith("#"):
            name, verdict, line, expected = row.split("\t")
            cases.append(pytest.param(name, verdict, line, expected, id=name))
    return cases


def lines_but_the_writer(text: str) -> List[str]:
    return ["# writer: ..." if line.startswith("# writer: ") else line for line in text.split("\n")]


@pytest.mark.parametrize("name, verdict, line, expected", case_book())
def test_the_case_book(name: str, verdict: str, line: str, expected: str) -> None:
    path = CASE_BOOK / name
    if verdict == "refuse":
        with pytest.raises(orv31t.CaptureFormatError) as caught:
            orv31t.load(path)
        assert (caught.value.line, caught.value.source) == (int(line), str(path)), str(caught.value)
        assert expected in caught.value.problem
        return
    assert verdict == "accept" and line == "-"
    written = io.StringIO()
    orv31t.load(path).to_csv(written)
    assert lines_but_the_writer(written.getvalue()) == lines_but_the_writer((CASE_BOOK / expected).read_text("ascii"))


@pytest.mark.parametrize("stamp", ["0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"])
def test_the_earliest_and_latest_times_are_written_back(stamp: str) -> None:
    text = (CASE_BOOK / "triggered.csv").read_text("ascii").replace("2026-12-17T02:30:00Z", stamp)
    written = io.StringIO()
    orv31t.load(io.StringIO(text)).to_csv(written)
    assert lines_but_the_writer(written.getvalue()) == lines_but_the_writer(text)


class EndlessLine:
    """A stream of one line that never ends, counting what it gave."""

    name = "endless"

    def __init__(self, unit: Union[bytes, str], per_read: int) -> None:
        self.unit, self.per_read, self.given = unit, per_read, 0

    def read(self, size: int = -1) -> Union[bytes, str]:
        assert size > 0, "the whole of an endless stream was asked for"
        count = min(size, self.per_read)
        self.given += count
        return self.unit * count


@pytest.mark.parametrize("stream", [EndlessLine(b"\0", 1 << 20), EndlessLine("1", 7)], ids=["nul-bytes", "digits-text"])
def test_a_line_that_never_ends_is_refused_once_past_the_limit(stream: EndlessLine) -> None:
    with pytest.raises(orv31t.CaptureFormatError) as caught:
        orv31t.load(stream)
    assert caught.value.line == 1 and "65536" in caught.value.problem
    assert stream.given <= 3 * 65536  # about one line beyond the limit held, no more

