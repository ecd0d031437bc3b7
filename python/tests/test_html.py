"""The capture page writer: exact values, safe metadata, template lookup.
The browser checks of the written pages run in make test-viewer."""

from __future__ import annotations

import json
import math
import re
import struct
from pathlib import Path

import pytest

import orv31t
from conftest import SIGNAL_SINE, Sim
from orv31t import _html

SPECIALS = [float("nan"), float("inf"), float("-inf"), -0.0, 5e-324, 0.1 + 0.2, 1.7976931348623157e308, 1e-06, 1e16]


def embedded(path: Path):
    """The page's text and the values it holds."""
    text = path.read_text(encoding="utf-8")
    names = {"NaN": float("nan"), "Infinity": float("inf"), "-Infinity": float("-inf")}
    values = []
    for chunk in re.findall(r"<script>ORV31T_CAPTURE\.valueChunks\.push\(\[(.*?)\]\);</script>", text, re.S):
        values += [names[t] if t in names else float(t) for t in chunk.replace("\n", "").split(",")]
    return text, values


def bits(values):
    return [struct.pack("<d", v) for v in values]


def test_values_come_back_bit_for_bit(tmp_path):
    values = SPECIALS + [(k * 40503 % 65536) * (20.0 / 65535.0) - 10.0 for k in range(20000)]
    path = tmp_path / "c.html"
    _html.write_html(path, [("serial", "1"), ("trigger_index", "none")], values)
    text, read_back = embedded(path)
    assert bits(read_back) == bits(values)
    assert "@CAPTURE@" not in text
    assert text.count('<script>window.ORV31T_CAPTURE = {"metadata": [') == 1
    assert text.count("<script>ORV31T_CAPTURE.valueChunks.push([") == 3  # 8192 values a script


def test_numpy_values_and_empty_capture(tmp_path):
    import numpy

    values = numpy.array([1.0, -2.5, math.nan, 3e-300])
    _html.write_html(tmp_path / "n.html", [], values)
    assert bits(embedded(tmp_path / "n.html")[1]) == bits(values.tolist())
    _html.write_html(tmp_path / "e.html", [], [])
    assert embedded(tmp_path / "e.html")[1] == []


def test_metadata_cannot_end_the_script(tmp_path):
    path = tmp_path / "m.html"
    _html.write_html(path, [("writer", 'x </script><script>alert(1)</script> "q" \\ & \n')], [1.0])
    text = path.read_text(encoding="utf-8")
    start = text.index("<script>window.ORV31T_CAPTURE = {") + len("<script>")
    data = text[start : text.index("</script>", start)]
    assert "</" not in data and "<script" not in data
    assert '\\u003c/script\\u003e' in data and '\\"q\\" \\\\ \\u0026 \\n' in data


def test_template_lookup(tmp_path, monkeypatch):
    monkeypatch.setenv(_html.TEMPLATE_ENV, str(tmp_path / "missing.html"))
    assert _html.template_candidates() == [tmp_path / "missing.html"]
    with pytest.raises(FileNotFoundError, match="missing.html"):
        _html.write_html(tmp_path / "x.html", [], [1.0])
    own = tmp_path / "own.html"
    own.write_text("<p>before</p><!--@CAPTURE@--><p>after</p>", encoding="utf-8")
    _html.write_html(tmp_path / "y.html", [("k", "v")], [2.0], template=own)
    assert (tmp_path / "y.html").read_text() == (
        '<p>before</p><script>window.ORV31T_CAPTURE = {"metadata": [\n["k", "v"]],\n"valueChunks": []};</script>\n'
        "<script>ORV31T_CAPTURE.valueChunks.push([2.0]);</script>\n<p>after</p>"
    )
    own.write_text("no marker", encoding="utf-8")
    with pytest.raises(ValueError, match="not a capture page template"):
        _html.write_html(tmp_path / "z.html", [], [1.0], template=own)


def test_capture_to_html_holds_the_csv(sim: Sim, library: orv31t.Library, tmp_path: Path) -> None:
    device = sim.attach_instrument("3004")
    sim.set_signal(device, SIGNAL_SINE, amplitude=4.0, offset=0.5, period=1000.0)
    with orv31t.Instrument(3004, library=library) as instrument:
        capture = instrument.record(9000, trigger=0, level=2.5, timeout=5.0)
    capture.to_csv(tmp_path / "c.csv", sample_period=1e-6)
    capture.to_html(tmp_path / "c.html", sample_period=1e-6)
    lines = (tmp_path / "c.csv").read_text().split("\n")
    header = [tuple(line[2:].split(": ", 1)) for line in lines if line.startswith("# ") and ": " in line]
    text, values = embedded(tmp_path / "c.html")
    assert bits(values) == bits(capture.values.tolist())
    start = text.index('<script>window.ORV31T_CAPTURE = {"metadata": ') + len('<script>window.ORV31T_CAPTURE = {"metadata": ')
    metadata = json.loads(text[start : text.index(',\n"valueChunks"', start)])
    assert [tuple(pair) for pair in metadata] == header
    assert dict(header)["trigger_index"] == str(capture.trigger_index) and dict(header)["sample_period"] == "1e-06"
    with pytest.raises(ValueError, match="sample_period"):
        capture.to_html(tmp_path / "bad.html", sample_period=0)
