"""The package version is the project version, which ORV31T.h sets; the rest
of the package's description is in pyproject.toml."""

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


setup(version=project_version())
