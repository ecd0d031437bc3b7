#!/usr/bin/python3
"""Runs the command blocks of the documents as their readers run them.

Every command block of the repository's documents (`repo`) or of the SDK's
(`sdk`, from the SDK folder as the kit lays it out) must be an entry of the
table in blocks.py, which says how it runs; the blocks are run side by side,
and the blocks that cannot run here are printed with the reason.

Usage: tests/doc-commands/run.py repo WORK
       tests/doc-commands/run.py sdk SDK-FOLDER VERSION WORK
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from blocks import INSTALL, ROOT, WINE_RUN, entries, wine_prefix  # noqa: E402

COMMAND_FENCES = {"sh", "bat", "cmd", "powershell"}
REPO_WHERE = {"clone", "installed"}
SDK_WHERE = {"sdk", "sdk-wine"}
# Debian's default PATH for a user's shell.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/games"
failures = []


def fail(message: str) -> None:
    print(f"FAIL: {message}")
    failures.append(message)


def command_blocks(text: str):
    """The command blocks of a Markdown text as it renders (HTML comments left
    out): indented blocks after a blank line, and fenced blocks of a command
    language, each without its indentation."""
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    blocks, current, fence, previous_blank = [], None, None, True
    for line in text.splitlines():
        if fence is not None:
            if line.strip().startswith("```"):
                if fence in COMMAND_FENCES:
                    blocks.append(current)
                fence, current = None, None
            else:
                current.append(line)
            continue
        match = re.match(r"^ *```(\w*)", line)
        if match:
            if current:
                blocks.append(current)
            fence, current = match.group(1), []
            continue
        if line.startswith("    ") and (previous_blank or current is not None):
            if current is None:
                current = []
            current.append(line)
        elif line.strip():
            if current:
                blocks.append(current)
            current = None
        previous_blank = not line.strip()
    if current:
        blocks.append(current)
    return [textwrap.dedent("\n".join(block)).strip("\n").rstrip() for block in blocks]


def shown_blocks(documents) -> dict:
    """{block: the first document that shows it}."""
    shown = {}
    for name, path in documents:
        for block in command_blocks(path.read_text(encoding="utf-8")):
            shown.setdefault(block, name)
    return shown


def repo_documents():
    paths = [ROOT / "README.md", ROOT / "CHANGELOG.md", ROOT / "python" / "README.md"]
    paths += sorted((ROOT / "docs").glob("*.md"))
    return [(str(path.relative_to(ROOT)), path) for path in paths]


def runnable_text(entry: dict, version: str) -> str:
    """The block as it runs here: placeholders replaced, skipped lines left out."""
    lines = []
    for line in entry["block"].split("\n"):
        if any(line == skip or line.startswith(skip + " ") for skip in entry.get("skip", {})):
            continue
        lines.append(line)
    block = "\n".join(lines)
    for old, new in entry.get("replace", {}).items():
        block = block.replace(old.replace("@VERSION@", version), new)
    return block


def outcome(entry: dict, label: str, status: int, output: str) -> bool:
    """Whether the block did what its entry expects; a failure is reported."""
    expected = entry.get("status", 0)
    if expected is not None and status != expected:
        fail(f"{label}: exit status {status}, expected {expected}: {output[-3000:]}")
        return False
    if "expect" in entry and entry["expect"] not in output:
        fail(f"{label}: no '{entry['expect']}' in: {output[-3000:]}")
        return False
    return True


def label_of(entry: dict, document: str) -> str:
    return f"{document}: block {entry['number']} ({entry['block'].splitlines()[0]})"


# --- the repository's documents --------------------------------------------------------

# Runs in a private mount namespace: the clone root under an overlay (what the
# block writes stays in the overlay), an empty /usr/local, /etc writable over
# a copy, so that an install and ldconfig touch nothing of this machine. Each
# phase runs in a clean environment; its output and status go to WORK.
NAMESPACE_SCRIPT = r"""
set -eu
work=$1 root=$2 folder=$3
fs=$work/fs
mount -t tmpfs tmpfs "$fs"
mkdir "$fs/root-upper" "$fs/root-work" "$fs/etc-upper" "$fs/etc-work" "$fs/home" "$fs/bin"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$fs/root-upper,workdir=$fs/root-work" "$root"
mount -t tmpfs tmpfs /usr/local
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$fs/etc-upper,workdir=$fs/etc-work" /etc
/sbin/ldconfig
path=__USER_PATH__
if ! command -v sudo >/dev/null; then
    # Root already: sudo's part is only its PATH.
    printf '#!/bin/sh\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin exec "$@"\n' >"$fs/bin/sudo"
    chmod +x "$fs/bin/sudo"
    path=$path:$fs/bin
fi
for phase in install setup block after; do
    [ -f "$work/$phase.sh" ] || continue
    dir=$root/$folder
    [ "$phase" != install ] || dir=$root
    status=0
    (cd "$dir" && env -i HOME="$fs/home" PATH="$path" bash -e "$work/$phase.sh") </dev/null >"$work/$phase.out" 2>&1 ||
        status=$?
    echo "$status" >"$work/$phase.status"
    if [ "$phase" != block ] && [ "$status" != 0 ]; then break; fi
done
"""


def run_in_clone(entry: dict, document: str, version: str, work: Path) -> None:
    label = label_of(entry, document)
    # Outside the clone root, which the overlay hides; kept in WORK afterwards.
    folder = Path(tempfile.mkdtemp(prefix="orv31t-doc-commands-"))
    try:
        run_phases(entry, label, version, folder)
    finally:
        shutil.rmtree(work / f"block-{entry['number']}", ignore_errors=True)
        shutil.copytree(folder, work / f"block-{entry['number']}", ignore=shutil.ignore_patterns("fs"))
        shutil.rmtree(folder, ignore_errors=True)


def run_phases(entry: dict, label: str, version: str, folder: Path) -> None:
    (folder / "fs").mkdir()
    if entry["where"] == "installed":
        (folder / "install.sh").write_text(INSTALL + "\n")
    if "setup" in entry:
        (folder / "setup.sh").write_text(entry["setup"] + "\n")
    (folder / "block.sh").write_text(runnable_text(entry, version) + "\n")
    if "after" in entry:
        (folder / "after.sh").write_text(entry["after"].replace("@VERSION@", version) + "\n")
    unshare = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--mount"]
    script = NAMESPACE_SCRIPT.replace("__USER_PATH__", USER_PATH)
    with open(folder / "namespace.out", "w") as log:
        run = subprocess.run(
            unshare + ["bash", "-c", script, "namespace", str(folder), str(ROOT), entry.get("folder", ".")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=900,
        )
    if run.returncode != 0:
        fail(f"{label}: the namespace could not be set up: {(folder / 'namespace.out').read_text()}")
        return

    def phase(name: str):
        if not (folder / f"{name}.status").exists():
            return None, ""
        return int((folder / f"{name}.status").read_text()), (folder / f"{name}.out").read_text(errors="replace")

    for name in ("install", "setup"):
        status, output = phase(name)
        if status not in (None, 0):
            fail(f"{label}: its {name} failed (status {status}): {output[-3000:]}")
            return
    status, output = phase("block")
    if status is None:
        fail(f"{label}: did not run")
        return
    if outcome(entry, label, status, output) and "after" in entry:
        status, after_output = phase("after")
        if status != 0:
            fail(f"{label}: it did not do what the document says ({entry['after']}): {after_output[-3000:]}")


# --- the SDK's documents ---------------------------------------------------------------


def fresh_copy(sdk: Path, target: Path) -> Path:
    if target.exists():
        shutil.rmtree(target)
    shutil.copytree(sdk, target, symlinks=True)
    return target


def sdk_env() -> dict:
    """A user's environment for the SDK's blocks: the system's programs first
    (python3 is Debian's, with its numpy), no pip settings of this machine,
    nothing that points the loader or the simulator anywhere. Wine keeps the
    project's prefix."""
    env = {
        k: v
        for k, v in os.environ.items()
        if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "ORV31T_SIM_CONFIG", "ORV31T_LIBRARY", "PYTHONPATH")
        and not k.startswith("PIP_")
    }
    env["PATH"] = "/usr/bin:/bin:" + env.get("PATH", "")
    env["PIP_CONFIG_FILE"] = "/dev/null"
    return env


def bash(script: str, cwd: Path, log: Path) -> "tuple[int, str]":
    with open(log, "a") as out:
        run = subprocess.run(
            ["bash", "-e", "-c", script], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600, env=sdk_env(),
        )
        out.write(run.stdout)
    return run.returncode, run.stdout


def run_in_sdk(entry: dict, document: str, sdk: Path, version: str, work: Path) -> None:
    label = label_of(entry, document)
    block = runnable_text(entry, version)
    if entry["where"] == "sdk-wine":
        copy = fresh_copy(sdk, wine_prefix() / "drive_c" / f"ORV31T-SDK-{version}")
    else:
        copy = fresh_copy(sdk, work / f"block-{entry['number']}")
    log = work / f"block-{entry['number']}.txt"
    try:
        if "setup" in entry:
            status, output = bash(entry["setup"], copy, log)
            if status != 0:
                fail(f"{label}: its setup failed: {output[-3000:]}")
                return
        if entry["where"] == "sdk":
            status, output = bash(block, copy, log)
        else:
            (copy / "commands.bat").write_text("@echo off\r\n" + "\r\n".join(block.split("\n")) + "\r\n")
            status, output = bash(f"{WINE_RUN} cmd /c commands.bat", copy, log)
        if outcome(entry, label, status, output) and "after" in entry:
            status, output = bash(entry["after"].replace("@VERSION@", version), copy, log)
            if status != 0:
                fail(f"{label}: it did not do what the document says ({entry['after']}): {output[-3000:]}")
    finally:
        if entry["where"] == "sdk-wine":
            shutil.rmtree(copy, ignore_errors=True)


# --- both ------------------------------------------------------------------------------


def report(shown: dict, table: dict, ran: list, what: str) -> None:
    for block, document in shown.items():
        entry = table[block]
        if entry["where"] == "elsewhere":
            print(f"not run here: {label_of(entry, document)}: {entry['why']}")
    for block, document in shown.items():
        entry = table[block]
        if what == "repo" and entry["where"] in SDK_WHERE:
            print(f"run in the SDK folder (test-kit): {label_of(entry, document)}")
    not_run = sum(1 for entry in (table[block] for block in shown) if entry["where"] == "elsewhere")
    print(f"PASS: the {what} documents' command blocks: {len(ran)} run, {not_run} not runnable here "
          "(each with its reason above)")


def main() -> int:
    args = sys.argv[1:]
    if args[:1] == ["repo"] and len(args) == 2:
        what, sdk, version, work = "repo", None, subprocess.check_output([str(ROOT / "scripts" / "version")],
                                                                         text=True).strip(), Path(args[1])
    elif args[:1] == ["sdk"] and len(args) == 4:
        what, sdk, version, work = "SDK", Path(args[1]).resolve(), args[2], Path(args[3])
    else:
        print(__doc__.rsplit("Usage: ", 1)[1].strip(), file=sys.stderr)
        return 2
    work = work.resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    table = entries(version)
    repo_shown = shown_blocks(repo_documents())
    if sdk is None:
        shown, allowed = repo_shown, REPO_WHERE | SDK_WHERE | {"elsewhere"}
    else:
        shown = shown_blocks((str(path.relative_to(sdk)), path) for path in sorted(sdk.rglob("*.md")))
        allowed = SDK_WHERE | {"elsewhere"}
    for block, document in shown.items():
        if block not in table:
            fail(f"{document} shows a command block that tests/doc-commands/blocks.py does not list:\n{block}")
        elif table[block]["where"] not in allowed:
            fail(f"{document}: block {table[block]['number']} needs the clone, but the SDK has no clone")
    # Every entry is still shown: the repository's entries in its documents,
    # the SDK's and the ones run elsewhere in either (checked with the SDK).
    for block, entry in table.items():
        if entry["where"] in REPO_WHERE and block not in repo_shown:
            fail(f"no document shows block {entry['number']} any more:\n{block}")
        if sdk is not None and entry["where"] not in REPO_WHERE and block not in shown and block not in repo_shown:
            fail(f"no document shows block {entry['number']} any more:\n{block}")
    if failures:
        return 1

    if sdk is None:
        ran = [(table[block], document) for block, document in shown.items() if table[block]["where"] in REPO_WHERE]
        turns = [[item] for item in ran]
    else:
        ran = [(table[block], document) for block, document in shown.items() if table[block]["where"] in SDK_WHERE]
        # Blocks from repository documents that the SDK's do not show, run with the SDK.
        ran += [(entry, repo_shown[block]) for block, entry in table.items()
                if entry["where"] in SDK_WHERE and block not in shown and block in repo_shown]
        # The Wine blocks share the one folder the documents name: they take turns.
        in_wine = [item for item in ran if item[0]["where"] == "sdk-wine"]
        turns = [[item] for item in ran if item[0]["where"] != "sdk-wine"] + ([in_wine] if in_wine else [])

    def run_turn(turn):
        for entry, document in turn:
            if sdk is None:
                run_in_clone(entry, document, version, work)
            else:
                run_in_sdk(entry, document, sdk, version, work)

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        list(pool.map(run_turn, turns))
    if failures:
        return 1
    report(shown, table, ran, what)
    return 0


if __name__ == "__main__":
    sys.exit(main())
