#!/usr/bin/env python3
"""Tests of the driver tools (setup, update, elevate) under Wine.

Each group runs the real programs in a Wine prefix: a 32-bit prefix stands
for 32-bit Windows, a 64-bit prefix (32-bit programs under WOW64) for 64-bit
Windows. A kit directory is built for every case in a scratch folder; the
programs' effects are read from the prefix's system directories and from
the records left by stand-in programs.

usage:
  tools_test.py prepare-prefix {win32|win64} PREFIX
  tools_test.py [options] [--platform {win32|win64}] {resources|setup|update|elevate}
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

OPTIONS = None

WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# Upper bounds only: a passing case never waits them out, and a loaded machine
# (or qemu) can take many seconds to start a Wine process.
SHORT_WAIT = 120  # seconds for a program that should end at once
ABSENCE_WAIT = 2  # seconds granted to a wrongly started program to show up


# --- Wine prefixes ----------------------------------------------------------


def wine_env(prefix, arch):
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = prefix
    env["WINEARCH"] = arch
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def prepare_prefix(arch, prefix):
    """Creates the prefix once, with the null graphics driver so that
    message boxes exist without a display."""
    ready = os.path.join(prefix, ".tools-test-ready")
    if os.path.exists(ready):
        return 0
    shutil.rmtree(prefix, ignore_errors=True)
    env = wine_env(prefix, arch)
    subprocess.run(["wineboot", "-i"], env=env, check=True)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "null", "/f"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True)
    open(ready, "w").close()
    return 0


class Prefix:
    """A Wine prefix standing for one Windows platform."""

    def __init__(self, path, arch):
        self.path = path
        self.arch = arch
        self.env = wine_env(path, arch)
        windows = os.path.join(path, "drive_c", "windows")
        # Where a 32-bit program's system directory really lies, and the
        # 64-bit system directory (64-bit Windows only).
        self.system32 = os.path.join(windows, "syswow64" if arch == "win64" else "system32")
        self.system64 = os.path.join(windows, "system32") if arch == "win64" else None
        self.windows = windows

    @property
    def is64(self):
        return self.arch == "win64"

    def start(self, program, cwd, *args, output=subprocess.PIPE):
        return subprocess.Popen(["wine", program, *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=output, stderr=subprocess.DEVNULL, text=True)

    def run(self, program, cwd, timeout=SHORT_WAIT):
        """Runs a program that must end by itself; returns its exit code."""
        process = self.start(program, cwd)
        try:
            process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Most likely a message box that should not be there.
            close_message_box(self)
            process.kill()
            process.communicate()
            raise AssertionError("%s did not end within %d s" % (os.path.basename(program), timeout))
        return process.returncode


def prefixes():
    """The prefixes a run covers: both platforms, or the one of --platform."""
    every = [Prefix(OPTIONS.prefix32, "win32"), Prefix(OPTIONS.prefix64, "win64")]
    return [prefix for prefix in every if OPTIONS.platform in (None, prefix.arch)]


# --- Message box of update ---------------------------------------------------

CAPTION = "Update Successful"


def probe_message_box(prefix, timeout_ms=60000):
    """Waits for update's message box, closes it and returns what it showed
    (None when no box appeared)."""
    process = prefix.start(OPTIONS.probe, None, CAPTION, str(timeout_ms))
    output, _ = process.communicate(timeout=timeout_ms / 1000 + SHORT_WAIT)
    if process.returncode != 0:
        return None
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line)


def close_message_box(prefix):
    subprocess.run(["wine", OPTIONS.probe, CAPTION, "1000"], env=prefix.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=SHORT_WAIT)


def run_with_message_box(case, prefix, program, cwd):
    """Runs a program that shows update's message box; returns what the box
    showed (None if none appeared) once the program has ended."""
    process = prefix.start(program, cwd)
    shown = probe_message_box(prefix)
    try:
        process.communicate(timeout=SHORT_WAIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        case.fail("%s did not end after its message box was closed" % os.path.basename(program))
    case.assertEqual(process.returncode, 0)
    return shown


# --- Files --------------------------------------------------------------------


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as out:
        out.write(text)


def read(path):
    """Content of a file, or None when it does not exist."""
    try:
        with open(path) as source:
            return source.read()
    except FileNotFoundError:
        return None


def remove(*paths):
    for path in paths:
        if path is not None and os.path.lexists(path):
            os.remove(path)


def windows_path(unix_path):
    """The DOS path under which Wine shows a host path (drive Z:)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def deep_directory(base, length):
    """Creates a directory below base whose Windows path has exactly length
    characters."""
    path = base
    target = length - 2  # "Z:"
    while len(path) < target:
        remaining = target - len(path) - 1  # after the separator
        part = min(60, remaining)
        if remaining - part == 1:  # a last part needs a separator and a name
            part -= 1
        path = os.path.join(path, "d" * part)
    assert len(windows_path(path)) == length, windows_path(path)
    os.makedirs(path)
    return path


def stand_in(path):
    """Places the recording stand-in program at path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(OPTIONS.stub, path)
    return path


def record_of(program, wait):
    """What the stand-in at program recorded (None when it did not run),
    waiting up to wait seconds for it."""
    record = program + ".txt"
    deadline = time.monotonic() + wait
    while not os.path.exists(record) and time.monotonic() < deadline:
        time.sleep(0.05)
    text = read(record)
    if text is None:
        return None
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


class ScratchCase(unittest.TestCase):
    """Gives each case a scratch folder and removes from the prefixes the
    files the tools may have placed."""

    placed_names = []  # names in the system directories that a case may write

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tools-", dir=OPTIONS.work)
        self.addCleanup(shutil.rmtree, self.scratch, True)
        for prefix in prefixes():
            self.clear_system(prefix)
            self.addCleanup(self.clear_system, prefix)

    def clear_system(self, prefix):
        for directory in (prefix.system32, prefix.system64, prefix.windows):
            if directory is None:
                continue
            for name in self.placed_names:
                remove(os.path.join(directory, name))

    def folder(self, *parts):
        path = os.path.join(self.scratch, *parts)
        os.makedirs(path, exist_ok=True)
        return path


# --- setup -------------------------------------------------------------------


class SetupTest(ScratchCase):
    placed_names = ["orvtest.sys", "a.sys", "b.sy", "escape.sys"]

    def make_kit(self, kit, file_value, name=None, with_amd64=True):
        """Writes setup.ini and both builds of name (default: file_value)."""
        name = name or file_value
        write(os.path.join(kit, "setup.ini"), "[setup]\r\nversion=9.9\r\nfile=%s\r\n" % file_value)
        write(os.path.join(kit, "i386", name), "i386 build of " + name)
        if with_amd64:
            write(os.path.join(kit, "amd64", name), "amd64 build of " + name)

    def kit_with_setup(self, kit):
        """Puts setup and stand-ins for both installers into kit."""
        setup = os.path.join(kit, "setup.exe")
        shutil.copy(OPTIONS.setup, setup)
        installers = {arch: stand_in(os.path.join(kit, name)) for arch, name in
                      (("win32", "dpinst.exe"), ("win64", "dpinst64.exe"))}
        return setup, installers

    def assert_placed(self, prefix, name, expect32, expect64):
        self.assertEqual(read(os.path.join(prefix.system32, name)), expect32)
        if prefix.is64:
            self.assertEqual(read(os.path.join(prefix.system64, name)), expect64)

    def test_places_file_and_starts_installer_of_the_platform(self):
        for prefix in prefixes():
            with self.subTest(prefix.arch):
                kit = self.folder(prefix.arch, "kit")
                self.make_kit(kit, "orvtest.sys", with_amd64=prefix.is64)
                setup, installers = self.kit_with_setup(kit)
                # Existing files are replaced.
                write(os.path.join(prefix.system32, "orvtest.sys"), "old")
                if prefix.is64:
                    write(os.path.join(prefix.system64, "orvtest.sys"), "old")

                self.assertEqual(prefix.run(setup, kit), 0)

                self.assert_placed(prefix, "orvtest.sys", "i386 build of orvtest.sys",
                                   "amd64 build of orvtest.sys")
                if prefix.is64:
                    # The 64-bit copy is made first.
                    self.assertLessEqual(os.stat(os.path.join(prefix.system64, "orvtest.sys")).st_ctime_ns,
                                         os.stat(os.path.join(prefix.system32, "orvtest.sys")).st_ctime_ns)
                record = record_of(installers[prefix.arch], SHORT_WAIT)
                self.assertIsNotNone(record, "installer not started")
                self.assertEqual(record["command"], "dpinst64 /lm /d" if prefix.is64 else "dpinst /lm /d")
                self.assertEqual(record["directory"].lower(), windows_path(kit).lower())
                other = "win32" if prefix.is64 else "win64"
                self.assertIsNone(record_of(installers[other], 0))

    def test_reads_the_current_directory_and_starts_only_the_installer_beside_setup(self):
        for prefix in prefixes():
            with self.subTest(prefix.arch):
                installer_name = "dpinst64.exe" if prefix.is64 else "dpinst.exe"
                # Kit read from the current directory, which also holds a decoy
                # installer; setup and its installer lie elsewhere.
                work = self.folder(prefix.arch, "work")
                self.make_kit(work, "orvtest.sys")
                decoy = stand_in(os.path.join(work, installer_name))
                setup, installers = self.kit_with_setup(self.folder(prefix.arch, "kit"))
                self.assertEqual(prefix.run(setup, work), 0)
                self.assert_placed(prefix, "orvtest.sys", "i386 build of orvtest.sys", "amd64 build of orvtest.sys")
                record = record_of(installers[prefix.arch], SHORT_WAIT)
                self.assertIsNotNone(record, "installer beside setup not started")
                self.assertEqual(record["directory"].lower(), windows_path(work).lower())
                self.assertIsNone(record_of(decoy, 0))

                # Without an installer beside setup, the decoy in the current
                # directory still must not start.
                lone = self.folder(prefix.arch, "lone")
                shutil.copy(OPTIONS.setup, lone)
                self.assertEqual(prefix.run(os.path.join(lone, "setup.exe"), work), 0)
                self.assertIsNone(record_of(decoy, ABSENCE_WAIT))

    def test_file_values(self):
        # (value, file present in the kit under that name, where a copy
        # would land relative to the system directory, copied?)
        cases = [
            ("b.sy", "b.sy", "b.sy", False),  # 4 bytes: no file configured
            ("a.sys", "a.sys", "a.sys", True),  # 5 bytes
            ("..\\escape.sys", "../escape.sys", "../escape.sys", False),
            ("../escape.sys", "../escape.sys", "../escape.sys", False),
        ]
        for prefix in prefixes():
            for value, name, landing, copied in cases:
                with self.subTest(prefix=prefix.arch, value=value):
                    kit = self.folder(prefix.arch, value.replace("\\", "_").replace("/", "_").replace(".", "_"))
                    self.make_kit(kit, value, name=name)
                    setup, installers = self.kit_with_setup(kit)
                    self.assertEqual(prefix.run(setup, kit), 0)
                    self.assertIsNotNone(record_of(installers[prefix.arch], SHORT_WAIT), "installer not started")
                    self.assertEqual(read(os.path.join(prefix.system32, landing)),
                                     "i386 build of " + name if copied else None)
                    if prefix.is64:
                        self.assertEqual(read(os.path.join(prefix.system64, landing)),
                                         "amd64 build of " + name if copied else None)
                    self.clear_system(prefix)

    def test_long_current_directory_skips_only_the_paths_that_do_not_fit(self):
        # Current directory of 249 characters: "\setup.ini" and the 32-bit
        # source "\i386\a.sys" fit (259, 260), the 64-bit source
        # "\amd64\a.sys" does not (261). At 251 the settings path does not fit.
        for prefix in prefixes():
            for length, expect32 in ((249, "i386 build of a.sys"), (251, None)):
                with self.subTest(prefix=prefix.arch, length=length):
                    work = deep_directory(self.folder(prefix.arch, str(length)), length)
                    self.make_kit(work, "a.sys")
                    setup, installers = self.kit_with_setup(self.folder(prefix.arch, "kit%d" % length))
                    self.assertEqual(prefix.run(setup, work), 0)
                    self.assert_placed(prefix, "a.sys", expect32, None)
                    record = record_of(installers[prefix.arch], SHORT_WAIT)
                    self.assertIsNotNone(record, "installer not started")
                    self.assertEqual(record["directory"].lower(), windows_path(work).lower())
                    self.clear_system(prefix)


# --- update ------------------------------------------------------------------

LIBRARY = "ftd2xx.dll"
DRIVER = os.path.join("drivers", "ftdibus.sys")


def make_update_kit(kit, prefix, leave_out=()):
    """The source files update reads on the prefix's platform, each holding
    its own name; the sources of the other platform are absent."""
    sources = ["amd64/ftd2xx.dll", "amd64/ftdibus.sys", "i386/ftd2xx.dll"] if prefix.is64 else \
        ["i386/ftd2xx.dll", "i386/ftdibus.sys"]
    for source in sources:
        if source not in leave_out:
            write(os.path.join(kit, source), source)


def destinations(prefix):
    """Every destination update writes, by place."""
    places = {"32/" + LIBRARY: os.path.join(prefix.system32, LIBRARY),
              "32/drivers": os.path.join(prefix.system32, DRIVER)}
    if prefix.is64:
        places["64/" + LIBRARY] = os.path.join(prefix.system64, LIBRARY)
        places["64/drivers"] = os.path.join(prefix.system64, DRIVER)
    return places


def placed_files(prefix):
    return {place: read(path) for place, path in destinations(prefix).items()}


def expected_files(prefix, **changes):
    if prefix.is64:
        files = {"64/" + LIBRARY: "amd64/ftd2xx.dll", "64/drivers": "amd64/ftdibus.sys",
                 "32/" + LIBRARY: "i386/ftd2xx.dll", "32/drivers": None}
    else:
        files = {"32/" + LIBRARY: "i386/ftd2xx.dll", "32/drivers": "i386/ftdibus.sys"}
    files.update(changes)
    return files


def clear_update_files(prefix):
    for directory in (prefix.system32, prefix.system64):
        if directory is not None:
            remove(os.path.join(directory, LIBRARY), os.path.join(directory, DRIVER))


class UpdateTest(ScratchCase):
    def setUp(self):
        super().setUp()
        for prefix in prefixes():
            clear_update_files(prefix)
            self.addCleanup(clear_update_files, prefix)

    def assert_success_box(self, shown):
        self.assertIsNotNone(shown, "no completion message")
        self.assertEqual(shown, {"text": "Successfully updated.", "ok": "1", "cancel": "0",
                                 "icon": "1"})

    def test_copies_the_platform_builds_and_reports_completion(self):
        for prefix in prefixes():
            with self.subTest(prefix.arch):
                kit = self.folder(prefix.arch)
                make_update_kit(kit, prefix)
                # Existing files are replaced.
                expected = expected_files(prefix)
                for place, path in destinations(prefix).items():
                    if expected[place] is not None:
                        write(path, "old")

                # update lies in the build folder, the kit is the current directory.
                self.assert_success_box(run_with_message_box(self, prefix, OPTIONS.update, kit))
                self.assertEqual(placed_files(prefix), expected)
                if prefix.is64:
                    order = [os.stat(os.path.join(prefix.system64, LIBRARY)).st_ctime_ns,
                             os.stat(os.path.join(prefix.system64, DRIVER)).st_ctime_ns,
                             os.stat(os.path.join(prefix.system32, LIBRARY)).st_ctime_ns]
                    self.assertEqual(order, sorted(order), "copies not made in order")

    def test_failed_copy_shows_no_message_and_the_others_still_happen(self):
        for prefix in prefixes():
            missing = "amd64/ftd2xx.dll" if prefix.is64 else "i386/ftd2xx.dll"
            with self.subTest(prefix.arch):
                kit = self.folder(prefix.arch)
                make_update_kit(kit, prefix, leave_out=[missing])
                # Ends by itself: a message box would keep it waiting.
                self.assertEqual(prefix.run(OPTIONS.update, kit), 0)
                place = ("64/" if prefix.is64 else "32/") + LIBRARY
                self.assertEqual(placed_files(prefix), expected_files(prefix, **{place: None}))

    def test_long_current_directory_skips_only_the_copies_whose_paths_do_not_fit(self):
        # 64-bit: at 243 characters "\amd64\ftd2xx.dll" gives exactly 260 and
        # is copied, "\amd64\ftdibus.sys" gives 261 and is not.
        # 32-bit: at 244, "\i386\ftd2xx.dll" gives 260, "\i386\ftdibus.sys" 261.
        for prefix in prefixes():
            with self.subTest(prefix.arch):
                length = 243 if prefix.is64 else 244
                work = deep_directory(self.folder(prefix.arch), length)
                make_update_kit(work, prefix)
                self.assertEqual(prefix.run(OPTIONS.update, work), 0)
                place = ("64/" if prefix.is64 else "32/") + "drivers"
                self.assertEqual(placed_files(prefix), expected_files(prefix, **{place: None}))


# --- elevate -----------------------------------------------------------------


class ElevateTest(ScratchCase):
    def setUp(self):
        super().setUp()
        for prefix in prefixes():
            clear_update_files(prefix)
            self.addCleanup(clear_update_files, prefix)

    def test_starts_update_from_the_current_directory(self):
        for prefix in prefixes():
            with self.subTest(prefix.arch):
                # elevate lies beside a decoy "update.exe"; the kit with the
                # real update is the current directory.
                launcher = self.folder(prefix.arch, "launcher")
                shutil.copy(OPTIONS.elevate, launcher)
                decoy = stand_in(os.path.join(launcher, "update.exe"))
                kit = self.folder(prefix.arch, "kit")
                shutil.copy(OPTIONS.update, kit)
                make_update_kit(kit, prefix)

                shown = run_with_message_box(self, prefix, os.path.join(launcher, "elevate.exe"), kit)
                self.assertIsNotNone(shown, "update did not run")
                self.assertEqual(placed_files(prefix), expected_files(prefix))
                self.assertIsNone(record_of(decoy, 0))

                # A current directory without update.exe: nothing starts.
                clear_update_files(prefix)
                empty = self.folder(prefix.arch, "empty")
                make_update_kit(empty, prefix)
                self.assertEqual(prefix.run(os.path.join(launcher, "elevate.exe"), empty), 0)
                self.assertIsNone(record_of(decoy, ABSENCE_WAIT))
                self.assertEqual(set(placed_files(prefix).values()), {None})


# --- resources and imports ----------------------------------------------------

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

SETUP_MANIFEST = ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"></assembly>')
AS_INVOKER_MANIFEST = (
    '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
    '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
    '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
    '</requestedPrivileges></security></trustInfo></assembly>')


def read_resources(path):
    """{(type, name): {language: bytes}} from a PE file's resource section."""
    with open(path, "rb") as image_file:
        image = image_file.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    rsrc_rva = struct.unpack_from("<I", image, optional + 96 + 2 * 8)[0]  # data directory 2
    table = optional + optional_size
    for index in range(sections):
        _, _, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", image, table + 40 * index)
        if rva <= rsrc_rva < rva + raw_size:
            base = raw_offset + (rsrc_rva - rva)
            delta = raw_offset - rva
            break
    else:
        return {}

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", image, base + offset)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * index)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", image, at)[0]
                name = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    resources = {}
    for kind, kind_dir in entries(0):
        for name, name_dir in entries(kind_dir & 0x7FFFFFFF):
            for language, leaf in entries(name_dir & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, base + leaf)
                resources.setdefault((kind, name), {})[language] = image[data_rva + delta:data_rva + delta + size]
    return resources


def version_strings(data):
    """FileVersion, ProductVersion (as tuples) and {block: {key: value}}."""
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    ms, ls, pms, pls = struct.unpack_from("<IIII", data, fixed + 8)
    file_version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    product_version = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)

    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children = []
        child = (value_at + value_size + 3) & ~3
        while child < offset + length:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
        return key, data[value_at:value_at + value_size], children

    _, _, top = node(0)
    strings, translation = {}, None
    for key, _, children in top:
        if key == "StringFileInfo":
            for block, _, values in children:
                strings[block] = {name: raw.decode("utf-16-le").rstrip("\0") for name, raw, _ in values}
        elif key == "VarFileInfo":
            for name, raw, _ in children:
                if name == "Translation":
                    translation = struct.unpack("<HH", raw[:4])
    return file_version, product_version, strings, translation


def normalise_xml(data):
    text = data.decode("utf-8")
    if text.startswith("<?xml"):
        text = text[text.index("?>") + 2:]
    return "".join(line.strip() for line in text.splitlines())


class ResourcesTest(unittest.TestCase):
    PROGRAMS = {
        "setup": ((3, 0, 0, 1), SETUP_MANIFEST),
        "update": ((1, 0, 0, 1), AS_INVOKER_MANIFEST),
        "elevate": ((1, 0, 0, 1), AS_INVOKER_MANIFEST),
    }

    def program(self, name):
        return getattr(OPTIONS, name)

    def test_resources(self):
        icons = {}
        for name, (version, manifest) in self.PROGRAMS.items():
            with self.subTest(name):
                resources = read_resources(self.program(name))
                manifests = [data for (kind, _), languages in resources.items() if kind == RT_MANIFEST
                             for data in languages.values()]
                self.assertEqual(len(manifests), 1, "exactly one manifest")
                self.assertIn((RT_MANIFEST, 1), resources)
                self.assertEqual(normalise_xml(manifests[0]), manifest)

                groups = [key for key in resources if key[0] == RT_GROUP_ICON]
                self.assertEqual(groups, [(RT_GROUP_ICON, 103)])
                group = next(iter(resources[(RT_GROUP_ICON, 103)].values()))
                reserved, kind, count = struct.unpack_from("<HHH", group)
                self.assertEqual((reserved, kind, count), (0, 1, 1))
                width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
                self.assertEqual((width, height, colours, planes, bits), (32, 32, 16, 1, 4))
                image = next(iter(resources[(RT_ICON, icon_id)].values()))
                self.assertEqual(len(image), size)
                self.assertEqual(struct.unpack_from("<IiiHH", image), (40, 32, 64, 1, 4))
                icons[name] = image

                versions = resources[(RT_VERSION, 1)]
                self.assertEqual(list(versions), [0x0411])
                file_version, product_version, strings, translation = version_strings(versions[0x0411])
                self.assertEqual((file_version, product_version), (version, version))
                self.assertEqual(translation, (0x0411, 1200))
                self.assertEqual(list(strings), ["041104B0"])
                dotted = ".".join(map(str, version))
                self.assertEqual(strings["041104B0"]["FileVersion"], dotted)
                self.assertEqual(strings["041104B0"]["ProductVersion"], dotted)
                self.assertEqual(strings["041104B0"]["InternalName"], name)
                self.assertEqual(strings["041104B0"]["OriginalFilename"], name + ".exe")
        self.assertEqual(icons["update"], icons["elevate"])

    def test_programs_are_window_less_32_bit_and_need_only_system_dlls(self):
        system_dlls = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll"}
        never_imported = {"IsWow64Process", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}
        for name in self.PROGRAMS:
            with self.subTest(name):
                dump = subprocess.run([OPTIONS.objdump, "-p", self.program(name)], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
                self.assertIn("(PE32)", dump)
                self.assertRegex(dump, r"Subsystem\s+00000002")
                dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
                self.assertTrue(dlls, "no imports found")
                self.assertLessEqual(dlls, system_dlls)
                imported = {line.split()[-1] for line in dump.splitlines() if line.startswith("\t") and
                            len(line.split()) == 3}
                self.assertFalse(imported & never_imported)

    def test_programs_run_on_processors_without_sse(self):
        for name in self.PROGRAMS:
            with self.subTest(name):
                code = subprocess.run([OPTIONS.objdump, "-d", self.program(name)], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
                self.assertIn("ret", code, "no code disassembled")
                uses = [line.strip() for line in code.splitlines() if re.search(r"%[xy]mm[0-9]", line)]
                self.assertEqual(uses[:5], [], "%d instructions use SSE registers" % len(uses))


GROUPS = {"resources": ResourcesTest, "setup": SetupTest, "update": UpdateTest, "elevate": ElevateTest}


def main(argv):
    if len(argv) == 4 and argv[1] == "prepare-prefix":
        return prepare_prefix(argv[2], argv[3])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("setup", "update", "elevate", "stub", "probe", "objdump", "prefix32", "prefix64", "work"):
        parser.add_argument("--" + name)
    parser.add_argument("--platform", choices=("win32", "win64"),
                        help="run the Wine groups on this platform's prefix only (default: both)")
    parser.add_argument("group", choices=sorted(GROUPS))
    global OPTIONS
    OPTIONS = parser.parse_args(argv[1:])
    if OPTIONS.work:
        os.makedirs(OPTIONS.work, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[OPTIONS.group])
    # Wine starts its services with the first program of a prefix and stops
    # them after the last one, which costs seconds each time; an idle program
    # that waits for a window that never comes keeps them up meanwhile. It
    # starts first and owns no pipe, so the services hold none of ours open.
    keep_alive = [] if OPTIONS.group == "resources" else [
        prefix.start(OPTIONS.probe, None, "tools test keep-alive", "600000", output=subprocess.DEVNULL)
        for prefix in prefixes()]
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        for process in keep_alive:
            process.kill()
            process.communicate()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
