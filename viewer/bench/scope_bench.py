"""Captures per second of the live view on its page, and where the time goes.

    python scope_bench.py LIBRARY -- node scope_rate.mjs

Runs orv31t.scope on the simulator (real time off: a recording completes at
its first register read, so the instrument's share is the library's own
transfers and conversion) and a small server for the driver script on
127.0.0.1, which reports the server's own figures: the last capture's time on
the instrument and in encoding, and the time to write it to the page's
stream. The driver opens the page in headless Chromium and measures the rest.
"""

from __future__ import annotations

import ctypes
import http.server
import json
import subprocess
import sys
import threading
from pathlib import Path

import orv31t
from orv31t import scope


def main() -> int:
    library = Path(sys.argv[1]).resolve()
    command = sys.argv[sys.argv.index("--") + 1 :]
    simulator = orv31t.use_simulator(library=library.parent / "libftd2xx.so")
    sim = ctypes.CDLL(str(Path(simulator).resolve()), mode=ctypes.RTLD_GLOBAL)
    sim.OrvSim_AttachInstrument.argtypes = [
        ctypes.c_char_p, ctypes.c_uint8, ctypes.c_double, ctypes.c_uint16, ctypes.c_double, ctypes.c_uint16,
    ]
    sim.OrvSim_Reset()
    device = sim.OrvSim_AttachInstrument(b"1001", 0, -10.0, 0, 10.0, 65535)
    sim.OrvSim_SetSamplesPerRead(device, 0)
    sim.OrvSim_SetLogging(0)
    live = scope.Scope(library=library, settings=scope.Settings(sample_period=1e-06, unit="V"))

    class Figures(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args: object) -> None:
            pass

        def do_GET(self) -> None:
            latest = live.latest
            body = json.dumps({"number": latest[0] if latest else 0, "writeMs": live.write_ms}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    figures = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Figures)
    threading.Thread(target=figures.serve_forever, daemon=True).start()
    try:
        return subprocess.call(command + [live.url, f"http://127.0.0.1:{figures.server_address[1]}"])
    finally:
        live.close()
        figures.shutdown()


if __name__ == "__main__":
    sys.exit(main())
