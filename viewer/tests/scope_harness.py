"""Runs the live view on the simulator for the browser test of its page.

    python scope_harness.py LIBRARY OUT_DIR -- node scope_test.mjs

Chooses the simulator beside LIBRARY (libORV31T.so) with use_simulator,
attaches one instrument, starts orv31t.scope.Scope in this process, and a
second server on 127.0.0.1 for the test alone: the simulator's call log and
fault injection, and the captures the live view made, for the test to
compare the page against. Then runs the command after ``--`` with the page's
address, the test server's address and OUT_DIR appended, and exits with its
status. The live view's own server has no such hook.
"""

from __future__ import annotations

import ctypes
import hashlib
import http.server
import json
import subprocess
import sys
import threading
import urllib.parse
from pathlib import Path

import orv31t
from orv31t import scope

FT_READ, FT_WRITE = 8, 7


class SimLogEntry(ctypes.Structure):
    _fields_ = [
        ("call", ctypes.c_int),
        ("status", ctypes.c_uint32),
        ("handle", ctypes.c_uint32),
        ("device", ctypes.c_int),
        ("args", ctypes.c_uint32 * 3),
        ("transferred", ctypes.c_uint32),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("dataLength", ctypes.c_uint32),
    ]


class SimSignal(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("amplitude", ctypes.c_double),
        ("offset", ctypes.c_double),
        ("period", ctypes.c_double),
        ("phase", ctypes.c_double),
        ("seed", ctypes.c_uint32),
    ]


def main() -> int:
    library, out_dir = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    command = sys.argv[sys.argv.index("--") + 1 :]
    simulator_path = orv31t.use_simulator(library=library.parent / "libftd2xx.so")
    sim = ctypes.CDLL(str(Path(simulator_path).resolve()), mode=ctypes.RTLD_GLOBAL)
    sim.OrvSim_LogEntry.argtypes = [ctypes.c_size_t, ctypes.POINTER(SimLogEntry)]
    sim.OrvSim_LogSize.restype = ctypes.c_size_t
    sim.OrvSim_AttachInstrument.argtypes = [
        ctypes.c_char_p, ctypes.c_uint8, ctypes.c_double, ctypes.c_uint16, ctypes.c_double, ctypes.c_uint16,
    ]
    sim.OrvSim_SetSignal.argtypes = [ctypes.c_int, ctypes.POINTER(SimSignal)]
    sim.OrvSim_FailCall.argtypes = [ctypes.c_int, ctypes.c_uint32, ctypes.c_int]
    sim.OrvSim_Reset()
    device = sim.OrvSim_AttachInstrument(b"1001", 0, -10.0, 0, 10.0, 65535)
    lock = threading.Lock()

    def frames() -> list:
        with lock:
            found = []
            entry = SimLogEntry()
            for index in range(sim.OrvSim_LogSize()):
                if sim.OrvSim_LogEntry(index, ctypes.byref(entry)) != 0 or entry.call != FT_WRITE:
                    continue
                data = bytes(entry.data[: entry.transferred])
                found += [data[at : at + 5].hex() for at in range(0, len(data) - 4, 5)]
            return found

    def values_sha(values) -> str:
        return hashlib.sha256(values.astype("<f8").tobytes()).hexdigest()

    live = scope.Scope(library=library, settings=scope.Settings(count=4096, sample_period=1e-05, unit="V"))

    class Control(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args: object) -> None:
            pass

        def do_GET(self) -> None:
            url = urllib.parse.urlsplit(self.path)
            query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
            if url.path == "/frames":
                answer: object = frames()
            elif url.path == "/clear-log":
                with lock:
                    sim.OrvSim_ClearLog()
                answer = True
            elif url.path == "/phase":
                signal = SimSignal(1, 5.0, 0.0, 1000.0, float(query["phase"]), 1)
                answer = sim.OrvSim_SetSignal(device, ctypes.byref(signal)) == 0
            elif url.path == "/fail-reads":
                sim.OrvSim_FailCall(FT_READ, 4, int(query["times"]))
                answer = True
            elif url.path == "/latest":
                latest = live.latest
                answer = None if latest is None else {
                    "number": latest[0], "sha": values_sha(latest[1].values), "kept": scope.KEPT_CAPTURES,
                }
            elif url.path == "/load":
                loaded = orv31t.load(query["path"])
                answer = {"sha": values_sha(loaded.values), "header": [list(pair) for pair in loaded.header()]}
            else:
                self.send_error(404)
                return
            body = json.dumps(answer).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Control)
    threading.Thread(target=control.serve_forever, daemon=True).start()
    try:
        control_url = f"http://127.0.0.1:{control.server_address[1]}"
        return subprocess.call(command + [live.url, control_url, str(out_dir)])
    finally:
        live.close()
        control.shutdown()


if __name__ == "__main__":
    sys.exit(main())
