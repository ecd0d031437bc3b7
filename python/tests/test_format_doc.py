"""The Python snippets of docs/capture-format.md, run as the page gives them,
on a capture of 65,536 values of 17 significant digits: each reader must give
the values bit for bit, as the page promises."""

from __future__ import annotations

import re
from pathlib import Path
from typing import Dict, List

import numpy
import pytest

import orv31t
from conftest import ROOT


def python_blocks() -> List[str]:
    return re.findall(r"```python\n(.*?)```", (ROOT / "docs" / "capture-format.md").read_text(), re.S)


def run(block: str) -> Dict[str, object]:
    names: Dict[str, object] = {}
    exec(block, names)  # the page's own code, verbatim
    return names


@pytest.fixture
def values(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> numpy.ndarray:
    # Every code of a -10..10 calibration: most need all 17 digits.
    values = -10.0 + numpy.arange(65536) * (20.0 / 65535.0)
    orv31t.Capture(values, None, 1001, 0, 0, 100, 65536, sample_period=1e-06).to_csv(tmp_path / "capture.csv")
    monkeypatch.chdir(tmp_path)
    return values


def test_every_snippet_is_run() -> None:
    blocks = python_blocks()
    assert [("pandas" in b, "numpy" in b, "header" in b) for b in blocks] == [
        (True, False, False), (False, True, False), (False, False, True),
    ]  # fmt: skip


def test_pandas_and_numpy_give_the_values_bit_for_bit(values: numpy.ndarray) -> None:
    pandas_block, numpy_block, header_block = python_blocks()
    frame = run(pandas_block)["capture"]
    read = frame["value"].to_numpy(dtype=numpy.float64)  # type: ignore[index]
    assert read.view(numpy.uint64).tolist() == values.view(numpy.uint64).tolist()
    data = run(numpy_block)["data"]
    assert data[:, -1].view(numpy.uint64).tolist() == values.view(numpy.uint64).tolist()  # type: ignore[index]
    header = run(header_block)["header"]
    assert header["serial"] == "1001" and header["sample_period"] == "1e-06"  # type: ignore[index]
