"""The package's version: the project version, set in ORV31T.h and written
into the package's metadata when it is built (see setup.py)."""

from importlib import metadata

try:
    __version__: str = metadata.version("orv31t")
except metadata.PackageNotFoundError:  # run from a source tree, not installed
    __version__ = "0+unknown"
