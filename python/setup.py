"""The package version is the project version, which ORV31T.h sets; the rest
of the package's description is in pyproject.toml. The package ships the
capture page template that the C++ build makes (Capture.to_html): the build
copies it into orv31t/ of the copy of the sources it installs from."""

import re
from pathlib import Path

from setuptools import setup

HEADER = Path(__file__).resolve().parent.parent / "library" / "include" / "ORV31T.h"


def project_version() -> str:
    try:
        text = HEADER.read_text(encoding="ascii")
    except OSError as error:
        raise SystemExit(f"cannot read the project version from {HEADER}: {error}") from error
    match = re.search(r'^#define ORV31T_VERSION_STRING "([0-9]+\.[0-9]+\.[0-9]+)"$', text, re.MULTILINE)
    if match is None:
        raise SystemExit(f"no ORV31T_VERSION_STRING in {HEADER}")
    return match.group(1)


TEMPLATE = Path(__file__).resolve().parent / "orv31t" / "capture-template.html"
if not TEMPLATE.is_file():
    raise SystemExit(
        f"{TEMPLATE} is missing: copy build/native/viewer/capture-template.html there first "
        "(make test-python and scripts/kit do)"
    )

setup(version=project_version())
