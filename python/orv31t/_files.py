"""Where the writers put their files: one rule for every file the package writes.

A regular file (or a name not yet taken) is written to a new temporary file
in the same folder, which replaces the target only once it is complete,
flushed to the disk and closed. On any failure, KeyboardInterrupt included,
the temporary file is removed and a file that was there stays as it was. A
target that is not a regular file (a device such as ``/dev/null``, a FIFO) is
written in place, and never removed or replaced. Nothing else is ever
removed. A stream passed in place of a path is written to and flushed, never
closed.
"""

from __future__ import annotations

import contextlib
import io
import os
import secrets
import stat
from typing import IO, Iterator, Optional, Union

__all__ = ["Target", "open_output"]

#: A path, or an open stream (text or binary as the writer needs).
Target = Union[str, "os.PathLike[str]", IO]

_TEMPORARY_TRIES = 100


def _is_stream(target: object) -> bool:
    return hasattr(target, "write") and not isinstance(target, (str, bytes, os.PathLike))


def _new_temporary(final: str) -> "tuple[str, int]":
    """A new file beside ``final``, created here (so that it is ours to remove)
    with the permissions a new file gets; returns (its name, its descriptor)."""
    folder, name = os.path.split(final)
    for _ in range(_TEMPORARY_TRIES):
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0) | getattr(os, "O_CLOEXEC", 0)
            return temporary, os.open(temporary, flags, 0o666)
        except FileExistsError:
            continue
        except OSError as error:
            # Named after the file asked for, not the temporary one.
            raise type(error)(error.errno, error.strerror, final) from None
    raise FileExistsError(f"cannot create a temporary file beside {final}")


@contextlib.contextmanager
def open_output(target: Target, binary: bool = False, encoding: str = "utf-8") -> Iterator[IO]:
    """A stream to write one output to, under the rule above.

    ``binary`` gives a binary stream, else a text stream in ``encoding`` with
    ``\\n`` line ends on every system. Leaving the block normally commits the
    file; leaving it by an exception discards it.
    """
    if _is_stream(target):
        stream: IO = target  # type: ignore[assignment]
        yield stream
        stream.flush()
        return

    path = os.fspath(target)  # type: ignore[arg-type]
    # A symbolic link stays: the file it names is the one written.
    final = os.path.realpath(path) if os.path.islink(path) else path
    try:
        existing: Optional[os.stat_result] = os.stat(final)
    except FileNotFoundError:
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        with _open_in_place(final, binary, encoding) as stream:
            yield stream
        return

    temporary, descriptor = _new_temporary(final)
    committed = False
    try:
        raw = os.fdopen(descriptor, "wb")
        stream = raw if binary else io.TextIOWrapper(raw, encoding=encoding, newline="\n")
        try:
            yield stream
            stream.flush()
            os.fsync(raw.fileno())
            if existing is not None:
                # The new file takes the old one's permissions.
                os.chmod(temporary, stat.S_IMODE(existing.st_mode))
        finally:
            if stream is not raw:
                with contextlib.suppress(ValueError, OSError):
                    stream.detach()  # type: ignore[attr-defined]  # raw is closed below, once
            raw.close()
        os.replace(temporary, final)
        committed = True
    finally:
        if not committed:
            with contextlib.suppress(OSError):
                os.remove(temporary)


@contextlib.contextmanager
def _open_in_place(path: str, binary: bool, encoding: str) -> Iterator[IO]:
    # "a" rather than "w": a device or FIFO has nothing to truncate, and
    # opening never changes it beyond what is written.
    if binary:
        stream: IO = open(path, "ab")
    else:
        stream = open(path, "a", encoding=encoding, newline="\n")
    with stream:
        yield stream
        stream.flush()
