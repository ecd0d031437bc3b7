"""What the package relies on in the two ORV31T.dll builds, checked without Windows.

There is no Windows Python on the build machine, so the WinDLL path cannot be
run here. Instead: each DLL's export directory (x86 and x64) must carry every
name the package binds, undecorated, at its ordinal; the package must look for
the DLL of the interpreter's own architecture; and on 32-bit Windows each
function's arguments as the package declares them must fill exactly the stack
bytes the stdcall function removes, or every call would corrupt the stack.
"""

from __future__ import annotations

import ctypes
import re
import struct
from pathlib import Path
from types import SimpleNamespace
from typing import Dict

import pytest

import orv31t
from conftest import missing_build
from orv31t import _libloader

ROOT = Path(__file__).resolve().parents[2]
# Architecture: (the build's DLL, its PE machine field).
DLLS = {
    "x86": (ROOT / "build" / "win32" / "bin" / "ORV31T.dll", 0x14C),
    "x64": (ROOT / "build" / "win64" / "bin" / "ORV31T.dll", 0x8664),
}
DEF = ROOT / "library" / "ORV31T.def"


def pe_exports(image: bytes) -> "tuple[int, Dict[str, int]]":
    """(machine, {name: ordinal}) from a PE file's export directory."""
    assert image[:2] == b"MZ"
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe : pe + 4] == b"PE\0\0"
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_rva, export_size = struct.unpack_from("<II", image, directories)
    assert export_size > 0, "no export directory"
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        spans.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(address: int) -> int:
        for rva, size, raw in spans:
            if rva <= address < rva + size:
                return address - rva + raw
        raise AssertionError(f"RVA {address:#x} in no section")

    def text(address: int) -> str:
        start = offset(address)
        return image[start : image.index(b"\0", start)].decode("ascii")

    base, _, names, functions_rva, names_rva, ordinals_rva = struct.unpack_from(
        "<IIIIII", image, offset(export_rva) + 16
    )
    exports = {}
    for i in range(names):
        name_rva = struct.unpack_from("<I", image, offset(names_rva) + 4 * i)[0]
        index = struct.unpack_from("<H", image, offset(ordinals_rva) + 2 * i)[0]
        function_rva = struct.unpack_from("<I", image, offset(functions_rva) + 4 * index)[0]
        assert function_rva != 0
        exports[text(name_rva)] = base + index
    return machine, exports


@pytest.mark.parametrize("arch", sorted(DLLS))
def test_dll_exports_what_the_package_binds(arch: str) -> None:
    dll, expected_machine = DLLS[arch]
    if not dll.is_file():
        missing_build(f"no {arch} Windows build (run `make win32 win64`)")
    machine, exports = pe_exports(dll.read_bytes())
    assert machine == expected_machine
    bound = {name: export.ordinal for name, export in orv31t.EXPORTS.items()}
    assert len(bound) == 13
    assert {name: exports.get(name) for name in bound} == bound
    assert not [name for name in exports if "@" in name or name.startswith("_")]


def stdcall_bytes(argtypes) -> int:
    """Stack bytes of the arguments on 32-bit x86: pointers 4, values at least 4."""
    return sum(
        4 if issubclass(t, (ctypes._Pointer, ctypes.c_void_p)) else max(4, ctypes.sizeof(t)) for t in argtypes
    )


def test_declared_arguments_fill_the_stdcall_frames() -> None:
    decorated = dict(
        (name, (int(size), int(ordinal)))
        for name, size, ordinal in re.findall(r"(\w+) = \w+@(\d+) @(\d+)", DEF.read_text())
    )
    assert set(decorated) == set(orv31t.EXPORTS)
    for name, export in orv31t.EXPORTS.items():
        assert (stdcall_bytes(export.argtypes), export.ordinal) == decorated[name], name


@pytest.mark.parametrize("pointer_size, arch", [(4, "x86"), (8, "x64")])
def test_windows_looks_for_the_dll_of_the_interpreters_architecture(
    monkeypatch: pytest.MonkeyPatch, pointer_size: int, arch: str
) -> None:
    monkeypatch.delenv(orv31t.LIBRARY_ENV, raising=False)
    monkeypatch.setattr(_libloader, "IS_WINDOWS", True)
    monkeypatch.setattr(_libloader, "LIBRARY_FILE", "ORV31T.dll")
    monkeypatch.setattr(_libloader, "struct", SimpleNamespace(calcsize=lambda code: {"P": pointer_size}[code]))
    package = Path(_libloader.__file__).resolve().parent
    assert _libloader.windows_architecture() == arch
    assert orv31t.library_candidates() == [
        str(package / arch / "ORV31T.dll"),
        str(package / "ORV31T.dll"),
        str(package.parent / arch / "ORV31T.dll"),
        str(package.parent / "ORV31T.dll"),
        "ORV31T.dll",
    ]
