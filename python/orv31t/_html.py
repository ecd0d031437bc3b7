"""A capture as one self-contained HTML page (chart, statistics, metadata).

The page template is built with the C++ tools (uPlot inlined) and ships in
the package folder as ``capture-template.html``; the writer puts the capture
in place of its one marker, as the orv31t tool's ``--html`` does.
"""

from __future__ import annotations

import json
import math
import os
from pathlib import Path
from typing import Iterable, List, Optional, Sequence, Tuple, Union

StrPath = Union[str, "os.PathLike[str]"]

TEMPLATE_ENV = "ORV31T_HTML_TEMPLATE"
TEMPLATE_NAME = "capture-template.html"
_MARKER = "<!--@CAPTURE@-->"
_VALUES_PER_LINE = 16
_VALUES_PER_CHUNK = 8192  # per script element: many small scripts load faster than one large one

__all__ = ["TEMPLATE_ENV", "template_candidates", "value_literal", "write_html"]


def template_candidates() -> List[Path]:
    """Where the page template is looked for, in order.

    The file named by ``ORV31T_HTML_TEMPLATE`` (only that one, when set); else
    ``capture-template.html`` in the package folder, then the one of the
    checkout's native build (``build/native/viewer/``).
    """
    named = os.environ.get(TEMPLATE_ENV)
    if named:
        return [Path(named)]
    package = Path(__file__).resolve().parent
    return [package / TEMPLATE_NAME, package.parents[1] / "build" / "native" / "viewer" / TEMPLATE_NAME]


def _load_template(template: Optional[StrPath]) -> str:
    candidates = [Path(template)] if template is not None else template_candidates()
    for candidate in candidates:
        if candidate.is_file():
            text = candidate.read_text(encoding="utf-8")
            if text.count(_MARKER) != 1:
                raise ValueError(f"{candidate} is not a capture page template (no single capture marker)")
            return text
    raise FileNotFoundError(
        "capture page template not found (looked at: " + ", ".join(str(c) for c in candidates) + "); "
        "build it with 'make native' in the source checkout and install the package again "
        "(pip install ./python), or name it in " + TEMPLATE_ENV
    )


def value_literal(value: float) -> str:
    """The text of one value in the page: the shortest form that reads back
    to the same double; NaN and the infinities as JavaScript names them."""
    value = float(value)
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    return repr(value)


def _string_literal(text: str) -> str:
    # JSON, with the characters that could end the script element escaped.
    return (
        json.dumps(text, ensure_ascii=False)
        .replace("<", "\\u003c")
        .replace(">", "\\u003e")
        .replace("&", "\\u0026")
    )


def write_html(
    path: StrPath,
    metadata: Sequence[Tuple[str, str]],
    values: Iterable[float],
    template: Optional[StrPath] = None,
) -> None:
    """Writes the capture page to ``path``.

    ``metadata`` holds the (key, text) pairs of the capture header in order;
    the page reads ``trigger_index`` and ``sample_period`` from them.
    ``values`` (floats, or a numpy array) are embedded exactly. ``template``
    names a page template other than the default one.
    """
    page = _load_template(template)
    head, tail = page.split(_MARKER)
    pairs = ",".join(
        "\n[" + _string_literal(str(key)) + ", " + _string_literal(str(text)) + "]" for key, text in metadata
    )
    if hasattr(values, "tolist"):
        values = values.tolist()  # numpy: plain floats, whose repr is the number alone
    texts = [value_literal(value) for value in values]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(head)
        out.write('<script>window.ORV31T_CAPTURE = {"metadata": [' + pairs + '],\n"valueChunks": []};</script>\n')
        for start in range(0, len(texts), _VALUES_PER_CHUNK):
            chunk = texts[start : start + _VALUES_PER_CHUNK]
            lines = (",".join(chunk[at : at + _VALUES_PER_LINE]) for at in range(0, len(chunk), _VALUES_PER_LINE))
            out.write("<script>ORV31T_CAPTURE.valueChunks.push([" + ",\n".join(lines) + "]);</script>\n")
        out.write(tail)
