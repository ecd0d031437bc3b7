"""The three clients' capture readers against each other, on mutated files.

    differential.py --files N --seed S --work DIR --cpp CAPTURE_VERDICTS --dotnet COMMAND...

Takes the case book's accepted files, spoils copies of them at random (a
character replaced, dropped or added, a line dropped or doubled, a number
swapped for another spelling), and has the C++ reader (capture_verdicts),
the Python reader (orv31t.load, in this process) and the .NET reader
(CaptureVerdicts.exe, the command after --dotnet) judge each. They must agree
on every file: all accept it and write it back alike but for the writer
line, or all refuse it at the same line. Prints the number of files and each
disagreement; exits 1 when there is one.
"""

from __future__ import annotations

import argparse
import io
import random
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Tuple

import orv31t

BOOK = Path(__file__).resolve().parent
# What a mutation puts in: digits, signs, the characters of numbers, words,
# separators, line ends, a NUL and a byte beyond ASCII.
CHARACTERS = list(b"0123456789-+.eEnaif,: xZT\r\n#\x00\xc3")
NUMBERS = [
    b"0", b"-0", b"1", b"-1", b"00", b"+1", b".5", b"5.", b".", b"1e999", b"1e-400", b"2e-324", b"5e-324",
    b"2147483647", b"2147483648", b"-2147483649", b"65536", b"65537", b"2097152", b"2097153", b"524288", b"9",
    b"10", b"40", b"nan", b"-nan", b"inf", b"-inf", b"NaN", b"Infinity", b"none", b"unknown", b"1" * 400,
    b"0." + b"0" * 300 + b"1", b"1e+308", b"1.7976931348623157e308", b"1.7976931348623159e308",
]  # fmt: skip


def mutate(text: bytes, rng: random.Random) -> bytes:
    data = bytearray(text)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(6)
        at = rng.randrange(len(data) + 1) if data else 0
        if kind == 0 and data:
            data[min(at, len(data) - 1)] = rng.choice(CHARACTERS)
        elif kind == 1 and data:
            del data[min(at, len(data) - 1)]
        elif kind == 2:
            data[at:at] = bytes([rng.choice(CHARACTERS)])
        elif kind in (3, 4):
            lines = bytes(data).split(b"\n")
            line = rng.randrange(len(lines))
            lines[line:line + 1] = [] if kind == 3 else [lines[line], lines[line]]
            data = bytearray(b"\n".join(lines))
        else:
            # A number (a run of digits and what goes with them) swapped for another.
            starts = [i for i in range(len(data)) if data[i:i + 1].isdigit() and (i == 0 or not data[i - 1:i].isdigit())]
            if starts:
                start = rng.choice(starts)
                end = start
                while end < len(data) and data[end] in b"0123456789.e-+":
                    end += 1
                data[start:end] = rng.choice(NUMBERS)
    return bytes(data)


def without_writer(text: bytes) -> bytes:
    return b"".join(line for line in text.splitlines(keepends=True) if not line.startswith(b"# writer: "))


Verdict = Tuple[str, int, bytes]  # ("accept", 0, text written back) or ("refuse", line, b"")


def read_verdicts(output: str, folder: Path) -> Dict[str, Verdict]:
    verdicts: Dict[str, Verdict] = {}
    for row in output.splitlines():
        cells = row.split("\t")
        if cells[1] == "accept":
            verdicts[cells[0]] = ("accept", 0, without_writer((folder / cells[0]).read_bytes()))
        else:
            verdicts[cells[0]] = ("refuse", int(cells[2]), b"")
    return verdicts


def python_verdicts(files: List[Path]) -> Dict[str, Verdict]:
    verdicts: Dict[str, Verdict] = {}
    for path in files:
        try:
            capture = orv31t.load(path)
        except orv31t.CaptureFormatError as error:
            verdicts[path.name] = ("refuse", error.line, b"")
            continue
        out = io.StringIO()
        capture.to_csv(out)
        verdicts[path.name] = ("accept", 0, without_writer(out.getvalue().encode("ascii")))
    return verdicts


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--cpp", required=True)
    parser.add_argument("--dotnet", nargs=argparse.REMAINDER, required=True)
    options = parser.parse_args()

    table = [row.split("\t") for row in (BOOK / "cases.tsv").read_text().splitlines() if row and row[0] != "#"]
    bases = [(BOOK / row[0]).read_bytes() for row in table if row[1] == "accept"]
    rng = random.Random(options.seed)
    inputs = options.work / "inputs"
    inputs.mkdir(parents=True, exist_ok=True)
    files = []
    for number in range(options.files):
        path = inputs / f"m{number:07d}.csv"
        path.write_bytes(mutate(rng.choice(bases), rng))
        files.append(path)

    judged: Dict[str, Dict[str, Verdict]] = {"python": python_verdicts(files)}
    for name, command in (("c++", [options.cpp]), ("dotnet", options.dotnet)):
        folder = options.work / name
        folder.mkdir(exist_ok=True)
        verdicts: Dict[str, Verdict] = {}
        # In batches, so that no command line grows too long.
        for start in range(0, len(files), 2000):
            run = subprocess.run(command + [str(folder)] + [str(p) for p in files[start:start + 2000]],
                                 stdout=subprocess.PIPE, text=True, check=True)
            verdicts.update(read_verdicts(run.stdout, folder))
        judged[name] = verdicts

    disagreements = 0
    accepted = 0
    for path in files:
        seen = {name: verdicts.get(path.name) for name, verdicts in judged.items()}
        if len(set(seen.values())) != 1:
            disagreements += 1
            if disagreements <= 20:
                shown = ", ".join(f"{name} {v[0] + (' at line ' + str(v[1]) if v and v[0] == 'refuse' else '') if v else 'nothing'}"
                                  for name, v in seen.items())
                print(f"DISAGREE {path}: {shown}")
        elif seen["python"] is not None and seen["python"][0] == "accept":
            accepted += 1
    print(f"differential: {len(files)} mutated files (seed {options.seed}), {accepted} accepted by all, "
          f"{len(files) - accepted - disagreements} refused by all at the same line, {disagreements} disagreements")
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
