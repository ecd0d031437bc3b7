"""Runs the live view on the simulator for the browser test of its page.

    python scope_harness.py LIBRARY OUT_DIR -- node scope_test.mjs

Chooses the simulator beside LIBRARY (libORV31T.so) with use_simulator,
attaches one instrument, starts orv31t.scope.Scope in this process, and a
second server on 127.0.0.1 for the test alone: the simulator's call log and
fault injection, the captures the live view made, for the test to
compare the page against, and closing the live view (/close). Then runs the command after ``--`` with the page's
address, the test server's address and OUT_DIR appended, and exits with its
status. The live view's own server has no such hook.
"""

from __future__ import annotations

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

# The package is the installed one; the simulator's control interface is the
# one python/tests binds.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python" / "tests"))
from simcontrol import FT_READ, SIGNAL_SINE, Sim  # noqa: E402


def main() -> int:
    library, out_dir = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    command = sys.argv[sys.argv.index("--") + 1 :]
    sim = Sim(orv31t.use_simulator(library=library.parent / "libftd2xx.so"))
    sim.reset()
    device = sim.attach_instrument("1001")
    lock = threading.Lock()

    def frames() -> list:
        with lock:
            return [frame.hex() for frame in sim.written_frames()]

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
                    sim.ClearLog()
                answer = True
            elif url.path == "/phase":
                try:
                    sim.set_signal(device, SIGNAL_SINE, 5.0, 0.0, 1000.0, phase=float(query["phase"]))
                    answer = True
                except ValueError:
                    answer = False
            elif url.path == "/fail-reads":
                sim.FailCall(FT_READ, 4, int(query["times"]))
                answer = True
            elif url.path == "/latest":
                latest = live.latest
                answer = None if latest is None else {
                    "number": latest[0], "sha": values_sha(latest[1].values), "kept": scope.KEPT_CAPTURES,
                }
            elif url.path == "/close":
                live.close()
                answer = True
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
