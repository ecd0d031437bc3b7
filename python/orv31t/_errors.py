"""The package's exceptions and the result codes of the ORV31T library.

Everything the package raises about the library or an instrument derives from
:class:`Orv31tError`, an :class:`OSError` as for other device-access packages:

- :class:`LibraryError`: the library cannot be found or loaded;
  :class:`MissingExportError` when it loads but lacks one of the thirteen
  exports;
- :class:`CallError`: an export returned anything but ``ResultCode.OK``;
- :class:`ArgumentError` (also a :class:`ValueError`): an argument outside
  what the library or the opened instrument accepts, refused before any call.

A capture file that cannot be read raises :class:`CaptureFormatError`, a
:class:`ValueError` that names the line.
"""

from __future__ import annotations

import enum
from typing import Optional, Union

__all__ = [
    "ArgumentError",
    "CallError",
    "CaptureFormatError",
    "LibraryError",
    "MissingExportError",
    "Orv31tError",
    "ResultCode",
]


class ResultCode(enum.IntEnum):
    """The value every ORV31T function returns (``ORV31T_RESULT``)."""

    OK = 0
    INVALID_HANDLE = 1
    DEVICE_NOT_FOUND = 2
    DEVICE_NOT_OPENED = 3
    IO_ERROR = 4
    TRANSFER_INCOMPLETE = 5
    INVALID_PARAMETER = 6
    NO_MEMORY = 7


def _result_code(code: Union[ResultCode, int]) -> Union[ResultCode, int]:
    try:
        return ResultCode(code)
    except ValueError:
        return int(code)


class Orv31tError(OSError):
    """Base of the package's errors about the library and the instruments.

    ``code`` is the :class:`ResultCode` of the failure (a plain ``int`` should
    a library ever return a value outside 0..7), or None where no result code
    applies (the library could not be loaded); ``call`` is the name of the
    export concerned, such as ``"ORV31T_Start"``, or None.
    """

    def __init__(
        self, message: str, code: Union[ResultCode, int, None] = None, call: Optional[str] = None
    ) -> None:
        super().__init__(message)
        self.code: Union[ResultCode, int, None] = None if code is None else _result_code(code)
        self.call: Optional[str] = call

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (Orv31tError, (str(self), self.code, self.call))


class CallError(Orv31tError):
    """An export returned a result code other than ``OK``.

    Arguments that the C interface cannot carry (a handle above 255, a count
    beyond 32 bits) are refused with this error too, before the call, with
    the code the library gives for an out-of-range value of the same argument.
    """

    code: Union[ResultCode, int]
    call: str

    def __init__(self, code: Union[ResultCode, int], call: str) -> None:
        code = _result_code(code)
        name = code.name if isinstance(code, ResultCode) else "unknown result"
        super().__init__(f"{call} failed: {name} ({int(code)})", code, call)

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (CallError, (int(self.code), self.call))


class ArgumentError(Orv31tError, ValueError):
    """An argument outside what the library or the opened instrument accepts,
    refused before anything is called.

    ``argument`` is the argument's name as the caller gave it, ``value`` its
    value; ``code`` is ``INVALID_PARAMETER`` and ``call`` the export that was
    not called. The message reads like the orv31t tool's, e.g. ``interval 5
    is outside 10..2097152, the range of this type-0 instrument``.
    """

    def __init__(self, message: str, argument: str, value: object, call: str) -> None:
        super().__init__(message, ResultCode.INVALID_PARAMETER, call)
        self.argument = argument
        self.value = value

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (ArgumentError, (str(self), self.argument, self.value, self.call))


class LibraryError(Orv31tError):
    """The ORV31T library (or the simulator asked for) cannot be found or loaded."""

    def __init__(self, message: str) -> None:
        super().__init__(message)

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (str(self),))


class MissingExportError(LibraryError):
    """The library loaded, but lacks an export the package binds; ``export``
    is its name and ``path`` the library's."""

    def __init__(self, path: str, export: str) -> None:
        super().__init__(f"{path} has no export {export}: it is not an ORV31T library of this version")
        self.path = path
        self.export = export

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (MissingExportError, (self.path, self.export))


class CaptureFormatError(ValueError):
    """A capture file that does not follow the format; ``line`` is the number
    (from 1) of the offending line, ``source`` the file's name."""

    def __init__(self, source: str, line: int, problem: str) -> None:
        super().__init__(f"{source}: line {line}: {problem}")
        self.source = source
        self.line = line
        self.problem = problem

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (CaptureFormatError, (self.source, self.line, self.problem))
