"""Result codes of the ORV31T library and the exception that carries them."""

from __future__ import annotations

import enum
from typing import Union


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


class Orv31tError(Exception):
    """A call into the ORV31T library did not return ``ResultCode.OK``.

    ``code`` is the :class:`ResultCode` (a plain ``int`` should a library ever
    return a value outside 0..7) and ``call`` the name of the exported function
    that failed, such as ``"ORV31T_Start"``.

    Arguments that the C interface cannot carry (a handle above 255, a count
    beyond 32 bits) are refused by this package before the call, with the code
    the library gives for an out-of-range value of the same argument.
    """

    def __init__(self, code: Union[ResultCode, int], call: str) -> None:
        try:
            code = ResultCode(code)
        except ValueError:
            code = int(code)
        self.code: Union[ResultCode, int] = code
        self.call = call
        name = code.name if isinstance(code, ResultCode) else "unknown result"
        super().__init__(f"{call} failed: {name} ({int(code)})")

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (int(self.code), self.call))
