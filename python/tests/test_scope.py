"""The live view's server (orv31t.scope): who may talk to it, the settings
it takes, the instrument thread behind it, the command line, and the
notebook view of a capture. The page itself is tested in Chromium by
`make test-scope`."""

from __future__ import annotations

import base64
import html
import http.client
import io
import json
import math
import os
import re
import signal
import socket
import subprocess
import struct
import sys
import time
from pathlib import Path
from typing import Dict, Iterator, Optional, Tuple

import numpy
import pytest

import orv31t
from orv31t import scope

from conftest import ROOT
from simcontrol import FT_READ, Sim

STOP_FRAME = bytes([0x20, 0x01, 0x00, 0x00, 0xDF])


@pytest.fixture
def live(device: int, library: orv31t.Library) -> Iterator[scope.Scope]:
    with scope.Scope(library=library, idle_stop=30.0) as opened:
        yield opened


def request(
    live: scope.Scope,
    method: str,
    path: str,
    body: Optional[bytes] = None,
    headers: Optional[Dict[str, str]] = None,
    token: Optional[str] = "right",
) -> Tuple[int, bytes]:
    """One request with the Host a browser sends, unless headers say otherwise."""
    given = live.token if token == "right" else token
    if given is not None:
        path += ("&" if "?" in path else "?") + "token=" + given
    all_headers = {"Host": f"127.0.0.1:{live.port}"}
    all_headers.update(headers or {})
    connection = http.client.HTTPConnection("127.0.0.1", live.port, timeout=10)
    try:
        connection.request(method, path, body=body, headers=all_headers)
        reply = connection.getresponse()
        return reply.status, reply.read()
    finally:
        connection.close()


# Who may talk to it ---------------------------------------------------------


def test_listens_on_the_loopback_address_only(live: scope.Scope) -> None:
    assert live._server.socket.getsockname()[0] == "127.0.0.1"
    assert live.url == f"http://127.0.0.1:{live.port}/?token={live.token}"
    assert len(live.token) >= 32  # 24 random bytes


@pytest.mark.parametrize(
    "case, method, path, headers, token",
    [
        ("no token", "GET", "/", {}, None),
        ("a wrong token", "GET", "/", {}, "x" * 32),
        ("a token twice", "GET", "/?token=x", {}, "right"),
        ("a foreign Host (DNS rebinding)", "GET", "/", {"Host": "attacker.example:{port}"}, "right"),
        ("a Host on another port", "GET", "/", {"Host": "127.0.0.1:1"}, "right"),
        ("a Host without the port", "GET", "/", {"Host": "localhost"}, "right"),
        ("a foreign Origin", "POST", "/run", {"Origin": "http://attacker.example"}, "right"),
        ("an Origin on another port", "POST", "/run", {"Origin": "http://127.0.0.1:1"}, "right"),
        ("an opaque Origin", "POST", "/run", {"Origin": "null"}, "right"),
        ("an https Origin", "POST", "/stop", {"Origin": "https://127.0.0.1:{port}"}, "right"),
        ("the event stream without the token", "GET", "/events", {}, None),
        ("Save without the token", "GET", "/save?format=csv&capture=1", {}, None),
        ("a missing page without the token", "GET", "/etc/passwd", {}, None),
    ],
)
def test_refused_with_403_and_nothing_reaches_the_instrument(
    live: scope.Scope, sim: Sim, case: str, method: str, path: str, headers: Dict[str, str], token: Optional[str]
) -> None:
    sim.ClearLog()
    headers = {name: value.format(port=live.port) for name, value in headers.items()}
    status, _ = request(live, method, path, b"{}" if method == "POST" else None, headers, token)
    assert status == 403, case
    time.sleep(0.05)
    assert sim.written_frames() == [] and live.state["mode"] == "stopped", case


@pytest.mark.parametrize(
    "host, origin",
    [("127.0.0.1:{port}", None), ("localhost:{port}", "http://localhost:{port}"),
     ("127.0.0.1:{port}", "http://127.0.0.1:{port}")],
)
def test_the_page_with_its_own_host_and_origin(live: scope.Scope, host: str, origin: Optional[str]) -> None:
    headers = {"Host": host.format(port=live.port)}
    if origin:
        headers["Origin"] = origin.format(port=live.port)
    status, page = request(live, "GET", "/", headers=headers)
    assert status == 200
    text = page.decode("utf-8")
    # The live mode's configuration in place of a capture, and a policy that
    # lets the page reach its own server and nothing else.
    assert '<script>window.ORV31T_LIVE = {"token": "' + live.token + '"' in text
    assert "<script>window.ORV31T_CAPTURE" not in text
    assert "connect-src 'self'" in text and "default-src 'none'" in text


def test_only_the_page_the_stream_and_the_controls_exist(live: scope.Scope) -> None:
    for path in ("/index.html", "/capture-template.html", "/../orv31t/scope.py", "/save/../etc/passwd"):
        assert request(live, "GET", path)[0] == 404, path
    assert request(live, "POST", "/")[0] == 404
    assert request(live, "GET", "/save?format=csv&capture=1")[0] == 404  # nothing recorded yet
    assert request(live, "GET", "/save?format=../../x&capture=1")[0] == 400
    assert request(live, "POST", "/settings", b"x" * (scope.MAX_BODY + 1))[0] == 413


def raw_exchange(live: scope.Scope, text: bytes) -> bytes:
    """What the server answers to ``text`` (one or more requests) until it closes."""
    with socket.create_connection(("127.0.0.1", live.port), timeout=10) as connection:
        connection.sendall(text)
        connection.shutdown(socket.SHUT_WR)
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return answer
            answer += chunk


@pytest.mark.parametrize("method", ["HEAD", "PUT", "DELETE", "OPTIONS", "PATCH"])
def test_other_methods_refused_with_403_even_with_the_token(live: scope.Scope, method: str) -> None:
    status, _ = request(live, method, "/run", b"{}" if method != "HEAD" else None)
    assert status == 403
    assert live.state["mode"] == "stopped"


@pytest.mark.parametrize(
    "case, text, status",
    [
        ("a chunked body, which would be read as a second request", "POST /settings?token={token} HTTP/1.1\r\n"
         "Host: {host}\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3a\r\nPOST /run?token={token} HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n\r\n0\r\n\r\n",
         411),
        ("a GET with a chunked body", "GET /?token={token} HTTP/1.1\r\nHost: {host}\r\n"
         "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400),
        ("Arabic-Indic digits as Content-Length", "POST /settings?token={token} HTTP/1.1\r\nHost: {host}\r\n"
         "Content-Length: \u0662\r\n\r\n{{}}", 413),
        ("Arabic-Indic digits as the capture shown", "POST /shown?stream=x&capture=%D9%A2&token={token} HTTP/1.1\r\n"
         "Host: {host}\r\nContent-Length: 0\r\n\r\n", 409),
        ("Arabic-Indic digits as the capture saved", "GET /save?format=csv&capture=%D9%A2&token={token} HTTP/1.1\r\n"
         "Host: {host}\r\nConnection: close\r\n\r\n", 400),
    ],
)
def test_malformed_requests_answered_never_a_traceback(
    live: scope.Scope, capfd: pytest.CaptureFixture, case: str, text: str, status: int
) -> None:
    request_text = text.format(token=live.token, host=f"127.0.0.1:{live.port}").encode("utf-8")
    answer = raw_exchange(live, request_text)
    assert answer.startswith(f"HTTP/1.1 {status} ".encode()), (case, answer[:100])
    # One reply: nothing of the body was taken as a request.
    assert answer.count(b"HTTP/1.1 ") == 1, case
    assert live.state["mode"] == "stopped", case
    assert b"Server: orv31t-scope\r\n" in answer and b"Python" not in answer, case
    assert capfd.readouterr().err == "", case


def test_deeply_nested_settings_refused(live: scope.Scope) -> None:
    assert refusal(live, b"[" * 60000) == "the settings are nested too deeply"


def test_client_resets_and_idle_connections_are_quiet_and_dropped(
    device: int, library: orv31t.Library, capfd: pytest.CaptureFixture, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setattr(scope, "SOCKET_TIMEOUT", 0.3)
    with scope.Scope(library=library) as live:
        assert live._server.request_queue_size >= 128
        # Idle, without a token: closed by the server after its time-out.
        with socket.create_connection(("127.0.0.1", live.port), timeout=10) as idle:
            assert idle.recv(1) == b""
        # A reset in the middle of a request.
        reset = socket.create_connection(("127.0.0.1", live.port), timeout=10)
        reset.sendall(f"POST /settings?token={live.token} HTTP/1.1\r\nHost: 127.0.0.1:{live.port}\r\n"
                      "Content-Length: 100\r\n\r\n{".encode())  # fmt: skip
        reset.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        reset.close()
        assert request(live, "GET", "/")[0] == 200
    assert capfd.readouterr().err == ""


# Settings ---------------------------------------------------------------------


def refusal(live: scope.Scope, body: bytes) -> str:
    status, reply = request(live, "POST", "/settings", body, {"Content-Type": "application/json"})
    assert status == 400, reply
    return json.loads(reply)["error"]


@pytest.mark.parametrize(
    "changes, record_arguments",
    [
        ({"count": 0}, {"count": 0}),
        ({"count": 2097153}, {"count": 2097153}),
        ({"interval": 9}, {"count": 10, "interval": 9}),
        ({"clock_mode": 3}, {"count": 10, "clock_mode": 3}),
        ({"trigger": 6}, {"count": 10, "trigger": 6}),
        ({"trigger": 0, "setting": 0}, {"count": 10, "trigger": 0, "setting": 0}),
        ({"trigger": 0, "setting": 65537}, {"count": 10, "trigger": 0, "setting": 65537}),
    ],
)
def test_settings_refused_with_the_message_record_gives(
    live: scope.Scope, library: orv31t.Library, changes: dict, record_arguments: dict
) -> None:
    before = live.settings
    message = refusal(live, json.dumps(changes).encode())
    with orv31t.Instrument(library=library) as instrument, pytest.raises(orv31t.ArgumentError) as raised:
        instrument.record(**record_arguments)
    assert message == str(raised.value)
    assert live.settings == before


@pytest.mark.parametrize(
    "body, message",
    [
        (b'{"level": NaN}', "level nan is not a finite number"),
        (b'{"level": 1e400}', "level inf is not a finite number"),
        (b'{"level": "high"}', "level 'high' is not a number"),
        (b'{"count": true}', "count True is not a number"),
        (b'{"count": 1.5}', "count 1.5 is not a whole number"),
        (b'{"count": null}', "count None is not a number"),
        (b'{"sample_period": 0}', "sample_period 0.0 must be a finite number of seconds above 0"),
        (b'{"unit": " V"}', "unit ' V' must not begin or end with a space"),
        (b'{"unit": "V\\nX"}', "unit 'V\\nX' must be printable ASCII text on one line"),
        (b'{"unit": 5}', "unit 5 is not a text"),
        (b'{"colour": 1}', "'colour' is not a setting"),
        (b"[1]", "the settings must be a JSON object"),
        (b"{", "Expecting property name"),
    ],
)
def test_settings_that_are_not_numbers_or_texts_refused(live: scope.Scope, body: bytes, message: str) -> None:
    assert refusal(live, body).startswith(message)


def test_limits_are_those_of_the_opened_instrument(sim: Sim, library: orv31t.Library) -> None:
    sim.attach_instrument("1002", device_type=1)
    with scope.Scope(1002, library=library) as live:
        assert refusal(live, b'{"count": 524289}') == (
            "count 524289 is outside 1..524288, the sample memory of this type-1 instrument"
        )
        assert refusal(live, b'{"interval": 39}') == "interval 39 is outside 40..2097152, the range of this type-1 instrument"
        status, reply = request(live, "POST", "/settings", b'{"count": 524288, "interval": 40, "unit": "mV"}')
        assert status == 200 and json.loads(reply)["settings"]["unit"] == "mV"


def test_first_settings_are_checked_before_anything_starts(device: int, sim: Sim, library: orv31t.Library) -> None:
    sim.ClearLog()
    with pytest.raises(orv31t.ArgumentError, match=r"^interval 5 is outside 10\.\.2097152"):
        scope.Scope(library=library, settings=scope.Settings(interval=5))
    assert sim.written_frames() == [] and sim.OpenHandleCount() == 0


# Which instrument -------------------------------------------------------------


def test_the_only_instrument_or_the_one_named(sim: Sim, library: orv31t.Library) -> None:
    with pytest.raises(orv31t.CallError, match="DEVICE_NOT_FOUND"):
        scope.Scope(library=library)
    sim.attach_instrument("2001")
    with scope.Scope(library=library) as live:
        assert live.serial == 2001
    sim.attach_instrument("2002", device_type=1)
    with pytest.raises(ValueError, match=r"^2 instruments are attached \(serial numbers 2001, 2002\): choose one"):
        scope.Scope(library=library)
    with scope.Scope(2002, library=library) as live:
        assert (live.serial, live.device_type) == (2002, 1)
    assert sim.OpenHandleCount() == 0


# The instrument thread ----------------------------------------------------------


def test_run_records_capture_after_capture_until_stop(live: scope.Scope, sim: Sim) -> None:
    live.apply({"count": 1000, "sample_period": 1e-6, "unit": "V"})
    live.run()
    first, capture = live.wait_for_capture()
    later, _ = live.wait_for_capture(first + 2)
    assert later > first + 2
    assert len(capture) == 1000 and capture.unit == "V" and capture.sample_period == 1e-6
    assert capture.serial == 1001 and capture.trigger_index is None
    sim.ClearLog()
    live.stop()
    deadline = time.monotonic() + 5
    while live.state["mode"] != "stopped" and time.monotonic() < deadline:
        time.sleep(0.01)
    stopped_at = live.latest[0]
    assert STOP_FRAME in sim.written_frames()
    time.sleep(0.1)
    assert live.latest[0] == stopped_at


def test_single_records_one_capture(live: scope.Scope) -> None:
    live.single()
    number, _ = live.wait_for_capture()
    time.sleep(0.2)
    assert live.latest[0] == number == 1 and live.state["mode"] == "stopped"


def test_new_trigger_settings_restart_the_recording_in_progress(live: scope.Scope, sim: Sim) -> None:
    live.run()
    number, capture = live.wait_for_capture()
    assert capture.trigger_index is None
    live.apply({"trigger": 0, "level": 2.5, "setting": 7})
    for _ in range(3):
        number, capture = live.wait_for_capture(number)
        if capture.trigger_index is not None:
            break
    assert (capture.trigger_kind, capture.trigger_level, capture.trigger_setting) == (0, 2.5, 7)
    assert sim.state(1).triggerSetting == 7


def test_an_error_is_published_and_run_recovers(live: scope.Scope, sim: Sim) -> None:
    live.retry_delay = 0.05
    live.run()
    number, _ = live.wait_for_capture()
    sim.FailCall(FT_READ, 4, 3)  # FT_IO_ERROR
    deadline = time.monotonic() + 5
    while live.state["error"] is None and time.monotonic() < deadline:
        time.sleep(0.002)
    assert re.fullmatch(r"ORV31T_\w+ failed: IO_ERROR \(4\)", live.state["error"] or "")
    failed_at = live.latest[0]
    live.wait_for_capture(failed_at)
    assert live.state["error"] is None and live.state["mode"] == "run"


def test_a_failure_of_its_own_stops_and_is_shown_and_the_server_stays(
    live: scope.Scope, sim: Sim, monkeypatch: pytest.MonkeyPatch
) -> None:
    def failing(capture: orv31t.Capture) -> str:
        raise MemoryError("no room for the page's data block")

    monkeypatch.setattr(scope, "_block_json", failing)
    sim.ClearLog()
    live.run()
    deadline = time.monotonic() + 5
    while live.state["error"] is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert live.state["error"] == "MemoryError: no room for the page's data block"
    assert live.state["mode"] == "stopped" and STOP_FRAME in sim.written_frames()
    monkeypatch.undo()
    live.single()
    assert live.wait_for_capture()[0] == 1
    assert request(live, "GET", "/")[0] == 200


def test_no_page_for_a_while_stops_the_recording(device: int, sim: Sim, library: orv31t.Library) -> None:
    with scope.Scope(library=library, idle_stop=0.3) as live:
        live.run()
        live.wait_for_capture()
        sim.ClearLog()
        deadline = time.monotonic() + 5
        while live.state["mode"] != "stopped" and time.monotonic() < deadline:
            time.sleep(0.01)
        assert live.state["message"] == "stopped: no page open for 0.3 s"
        assert STOP_FRAME in sim.written_frames()


def test_close_stops_the_recording_and_closes_the_instrument(device: int, sim: Sim, library: orv31t.Library) -> None:
    live = scope.Scope(library=library)
    live.apply({"trigger": 5, "setting": 65536, "count": 100})  # a long wait for the trigger
    live.run()
    time.sleep(0.1)
    sim.ClearLog()
    live.close()
    assert STOP_FRAME in sim.written_frames() and sim.OpenHandleCount() == 0
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", live.port), timeout=1).close()


def test_a_second_ctrl_c_during_close_still_stops_and_closes_the_instrument(
    device: int, sim: Sim, library: orv31t.Library, monkeypatch: pytest.MonkeyPatch
) -> None:
    import threading

    live = scope.Scope(library=library)
    live.apply({"trigger": 5, "setting": 65536, "count": 100})  # a long wait for the trigger
    live.run()
    # The instrument's stop waits until the wait for it was interrupted, as a
    # slow stop at full memory does when Ctrl-C comes again.
    interrupted = threading.Event()
    stop = orv31t.Instrument.stop

    def slow_stop(instrument: orv31t.Instrument) -> None:
        interrupted.wait(10)
        stop(instrument)

    monkeypatch.setattr(orv31t.Instrument, "stop", slow_stop)
    join = live._thread.join
    calls = []

    def interrupted_join(timeout: Optional[float] = None) -> None:
        calls.append(timeout)
        if len(calls) == 1:
            interrupted.set()
            raise KeyboardInterrupt
        join(timeout)

    monkeypatch.setattr(live._thread, "join", interrupted_join)
    sim.ClearLog()
    with pytest.raises(KeyboardInterrupt):
        live.close()
    assert STOP_FRAME in sim.written_frames() and sim.OpenHandleCount() == 0
    assert not live._thread.daemon


# The event stream -----------------------------------------------------------------


class EventStream:
    """A client of /events that reads only when asked, as a slow page does."""

    def __init__(self, live: scope.Scope) -> None:
        self.sock = socket.create_connection(("127.0.0.1", live.port), timeout=10)
        self.sock.sendall(
            f"GET /events?token={live.token} HTTP/1.1\r\nHost: 127.0.0.1:{live.port}\r\n\r\n".encode()
        )
        self.buffer = b""
        self.read_until(b"\r\n\r\n")

    def read_until(self, end: bytes) -> bytes:
        while end not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        head, self.buffer = self.buffer.split(end, 1)
        return head

    def event(self, kind: str) -> dict:
        while True:
            block = self.read_until(b"\n\n").decode("utf-8")
            if block.startswith("event: " + kind + "\n"):
                return json.loads(block.split("\ndata: ", 1)[1])

    def close(self) -> None:
        self.sock.close()


def test_a_slow_page_gets_the_latest_capture_never_a_backlog(live: scope.Scope) -> None:
    stream = EventStream(live)
    try:
        hello = stream.event("hello")
        live.apply({"count": 256})
        live.run()
        first = stream.event("capture")
        # Until the page says it has shown it, nothing more is sent (state
        # events only).
        stream.sock.settimeout(0.05)
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            try:
                stream.buffer += stream.sock.recv(1 << 20)
            except socket.timeout:
                pass
        stream.sock.settimeout(10)
        assert b"event: capture" not in stream.buffer
        made_meanwhile = live.latest[0]
        assert made_meanwhile > first["number"] + 5
        status, _ = request(live, "POST", f"/shown?stream={hello['stream']}&capture={first['number']}")
        assert status == 200
        nxt = stream.event("capture")
        assert nxt["number"] >= made_meanwhile
        # A wrong acknowledgement changes nothing.
        assert request(live, "POST", f"/shown?stream={hello['stream']}&capture={first['number']}")[0] == 409
        # Save finds what the page shows, however far the latest has gone.
        assert request(live, "POST", f"/shown?stream={hello['stream']}&capture={nxt['number']}")[0] == 200
        time.sleep(0.3)
        assert live.latest[0] > nxt["number"] + scope.KEPT_CAPTURES
        status, saved = request(live, "GET", f"/save?format=csv&capture={nxt['number']}")
        assert status == 200
        assert orv31t.load(io.StringIO(saved.decode())).values.tobytes() == live.capture(nxt["number"]).values.tobytes()
    finally:
        stream.close()


def test_a_lost_acknowledgement_delays_the_next_capture_only_briefly(live: scope.Scope) -> None:
    live.shown_timeout = 0.3
    stream = EventStream(live)
    try:
        stream.event("hello")
        live.apply({"count": 256})
        live.run()
        first = stream.event("capture")["number"]
        # No POST /shown: the next capture comes once the time-out passes.
        deadline = time.monotonic() + scope.KEEP_ALIVE
        while True:
            block = stream.read_until(b"\n\n")
            if block.startswith(b"event: capture\n"):
                break
            assert time.monotonic() < deadline, "no capture without an acknowledgement"
        assert json.loads(block.split(b"\ndata: ", 1)[1])["number"] > first
    finally:
        stream.close()


def test_a_state_message_only_when_the_state_changes_not_per_capture(live: scope.Scope) -> None:
    stream = EventStream(live)
    try:
        hello = stream.event("hello")
        live.apply({"count": 256})
        live.run()
        states = 0
        numbers = []
        while len(numbers) < 20:
            block = stream.read_until(b"\n\n").decode("utf-8")
            if block.startswith("event: state\n"):
                states += 1
            elif block.startswith("event: capture\n"):
                numbers.append(json.loads(block.split("\ndata: ", 1)[1])["number"])
                request(live, "POST", f"/shown?stream={hello['stream']}&capture={numbers[-1]}")
        # The first state, the settings applied, Run: not one per capture.
        assert states <= 4, states
    finally:
        stream.close()


def test_a_client_that_stops_reading_is_dropped_and_recording_stops(
    device: int, library: orv31t.Library, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setattr(scope, "SOCKET_TIMEOUT", 0.5)
    with scope.Scope(library=library, idle_stop=0.3) as live:
        frozen = socket.create_connection(("127.0.0.1", live.port), timeout=10)
        try:
            frozen.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            frozen.sendall(f"GET /events?token={live.token} HTTP/1.1\r\nHost: 127.0.0.1:{live.port}\r\n\r\n".encode())
            live.shown_timeout = 0.1
            live.apply({"count": 2097152})
            live.run()
            # Full-memory captures fill the socket's buffers; the frozen
            # reader is dropped and, no page left, the recording stops.
            deadline = time.monotonic() + 60
            while live.state["message"] is None and time.monotonic() < deadline:
                time.sleep(0.05)
            assert live.state["mode"] == "stopped"
            assert live.state["message"] == "stopped: no page open for 0.3 s"
        finally:
            frozen.close()


def test_each_capture_arrives_as_the_pages_data_block_exactly(live: scope.Scope) -> None:
    from orv31t._html import data_block

    stream = EventStream(live)
    try:
        live.apply({"count": 300, "sample_period": 2.5e-7, "unit": "V"})
        live.single()
        event = stream.event("capture")
        capture = live.capture(event["number"])
        block = data_block(capture.header(), capture.values)
        assert event["metadata"] == [list(pair) for pair in capture.header()]
        assert [str(v) for v in event["table"]] == [str(float(t)) for t in block.table]
        assert event["codeChunks"] == block.code_chunks and event["valueChunks"] == []
        table = numpy.array(event["table"], dtype=numpy.float64)
        codes = numpy.frombuffer(b"".join(base64.b64decode(c) for c in event["codeChunks"]), "<u2")
        assert table[codes].tobytes() == capture.values.tobytes()
        assert set(event["timing"]) == {"instrumentMs", "encodeMs"}
    finally:
        stream.close()


def test_values_that_are_not_finite_travel_as_texts() -> None:
    capture = orv31t.Capture([1.0, math.nan, -math.inf, -0.0, 1e-4], None, None, 0, 0, 100, 5)
    event = scope.capture_event(1, scope._block_json(capture), {})
    # Integers as floats, as the page's JSON.parse reads them (-0 included).
    data = json.loads(event.split(b"data: ", 1)[1], parse_int=float)
    assert data["table"] == [1.0, "NaN", "-Infinity", -0.0, 0.0001]
    assert math.copysign(1.0, data["table"][3]) == -1.0


# The command line -------------------------------------------------------------------


def scope_command(*arguments: str) -> list:
    return [sys.executable, "-m", "orv31t", "scope", *arguments]


def with_ctrl_c() -> None:
    """Gives the child Ctrl-C as a terminal's foreground job has it: a test
    run started in the background (``make test &``) inherits SIGINT ignored,
    and Python then installs no KeyboardInterrupt for it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


@pytest.mark.parametrize("stop_signal, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_command_line_runs_until_ctrl_c_or_sigterm(library_path: Path, stop_signal: int, status: int) -> None:
    process = subprocess.Popen(
        scope_command("--simulator", str(ROOT / "examples/sim/demo.ini"), "--no-browser", "--run", "--count", "500"),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=with_ctrl_c,
    )
    try:
        line = process.stdout.readline()
        match = re.fullmatch(r"python -m orv31t scope: (http://127\.0\.0\.1:(\d+)/\?token=[\w-]+)\n", line)
        assert match, line
        connection = http.client.HTTPConnection("127.0.0.1", int(match.group(2)), timeout=10)
        connection.request("GET", match.group(1).split(match.group(2), 1)[1])
        assert connection.getresponse().status == 200
        connection.close()
        time.sleep(0.3)
        process.send_signal(stop_signal)
        assert process.wait(timeout=10) == status
        assert "recording stopped, instrument closed" in process.stderr.read()
    finally:
        process.kill()
        process.wait()


def test_the_from_code_block_of_the_doc_runs_on_after_ctrl_c(library_path: Path) -> None:
    text = (ROOT / "docs" / "scope.md").read_text(encoding="utf-8")
    block = text.split("From code:\n\n```python\n", 1)[1].split("```", 1)[0]
    process = subprocess.Popen(
        [sys.executable, "-c", block],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        cwd=ROOT,
        env=dict(os.environ, BROWSER="true"),  # the browser serve() opens: none
        preexec_fn=with_ctrl_c,
    )
    try:
        line = process.stdout.readline()
        assert re.fullmatch(r"orv31t scope: http://127\.0\.0\.1:\d+/\?token=[\w-]+\n", line), line
        process.send_signal(signal.SIGINT)
        # The block's second half: its own live view's address.
        out, err = process.communicate(timeout=30)
        assert process.returncode == 0, err
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+/\?token=[\w-]+\n", out), out
    finally:
        process.kill()
        process.wait()


def test_the_browser_gets_a_file_of_the_users_never_the_token(library_path: Path, tmp_path: Path) -> None:
    browser = tmp_path / "browser"
    given = tmp_path / "given"
    # Copies what it was given, then runs on as a browser does.
    browser.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" > {given}.part && mv {given}.part {given}\nexec sleep 5\n')
    browser.chmod(0o700)
    process = subprocess.Popen(
        scope_command("--simulator", str(ROOT / "examples/sim/demo.ini")),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=with_ctrl_c,
        env=dict(os.environ, BROWSER=str(browser)),
    )  # fmt: skip
    try:
        url = process.stdout.readline().split(": ", 1)[1].strip()
        token = url.split("token=", 1)[1]
        deadline = time.monotonic() + 20
        while not given.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        argument = given.read_text().strip()
        assert token not in argument and argument.startswith("file://")
        opened = Path(argument[len("file://"):])
        assert opened.stat().st_mode & 0o077 == 0 and opened.parent.stat().st_mode & 0o077 == 0
        assert html.escape(url) in opened.read_text()
        process.send_signal(signal.SIGINT)
        assert process.wait(timeout=10) == 130
        assert not opened.exists() and not opened.parent.exists()
    finally:
        process.kill()
        process.wait()


@pytest.mark.parametrize("options, logged", [([], False), (["--simulator-log"], True)])
def test_the_simulators_call_log_is_off_unless_asked_for(library_path: Path, options: list, logged: bool) -> None:
    # The live view in a process of its own; after a few captures it reports
    # the size of its simulator's log and stops itself.
    program = (
        "import os, signal, sys, threading\n"
        "from orv31t import _libloader, scope\n"
        "from orv31t.__main__ import scope_main\n"
        "def report(live):\n"
        "    live.wait_for_capture(5, timeout=60)\n"
        "    print('log', _libloader._simulator.OrvSim_LogSize(), flush=True)\n"
        "    os.kill(os.getpid(), signal.SIGINT)\n"
        "run = scope.Scope.run\n"
        "def run_and_report(live):\n"
        "    run(live)\n"
        "    threading.Thread(target=report, args=(live,), daemon=True).start()\n"
        "scope.Scope.run = run_and_report\n"
        "sys.exit(scope_main(sys.argv[1:]))\n"
    )
    arguments = ["--simulator", str(ROOT / "examples/sim/demo.ini"), "--no-browser", "--run", "--count", "500"]
    done = subprocess.run([sys.executable, "-c", program, *arguments, *options], capture_output=True, text=True,
                          timeout=60, preexec_fn=with_ctrl_c)  # fmt: skip
    assert done.returncode == 130, done.stderr
    size = int(re.search(r"^log (\d+)$", done.stdout, re.M).group(1))
    assert (size > 0) == logged, size


def test_command_line_failures_say_what_to_do(library_path: Path, tmp_path: Path) -> None:
    demo = str(ROOT / "examples/sim/demo.ini")
    done = subprocess.run(scope_command("--no-browser", "--simulator", demo, "--serial", "4242"),
                          capture_output=True, text=True, timeout=30)  # fmt: skip
    assert done.returncode == 1
    assert done.stderr == (
        "python -m orv31t scope: no instrument found (ORV31T_OpenBySerialNumber failed: DEVICE_NOT_FOUND (2))\n"
    )
    # No simulator where the package looks: the options that name one.
    env = dict(os.environ, ORV31T_LIBRARY=str(tmp_path / "libORV31T.so"))
    done = subprocess.run(scope_command("--no-browser", "--simulator", demo),
                          capture_output=True, text=True, timeout=30, env=env)  # fmt: skip
    assert done.returncode == 1 and "no simulator found (looked at: " in done.stderr
    assert "--simulator-library FILE" in done.stderr and "ORV31T_LIBRARY" in done.stderr
    assert "library=" not in done.stderr
    simulator = str(library_path.parent / "libftd2xx.so")
    done = subprocess.run(scope_command("--no-browser", "--simulator", demo, "--simulator-library", simulator,
                                        ), capture_output=True, text=True, timeout=30, env=env)  # fmt: skip
    assert done.returncode == 1 and "libORV31T.so" in done.stderr  # the simulator was taken; the library is missing


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--count", "0"], "count 0 is outside 1..2097152, the sample memory of this type-0 instrument"),
        (["--unit", " V"], "unit ' V' must not begin or end with a space"),
        (["--simulator", "{two}"], "2 instruments are attached (serial numbers 2001, 2002): choose one with --serial"),
    ],
)
def test_command_line_refusals_exit_2(library_path: Path, arguments: list, message: str) -> None:
    arguments = [a.format(two=ROOT / "examples/sim/two-devices.ini") for a in arguments]
    if "--simulator" not in arguments:
        arguments = ["--simulator", str(ROOT / "examples/sim/demo.ini")] + arguments
    done = subprocess.run(scope_command("--no-browser", *arguments), capture_output=True, text=True, timeout=30)
    assert done.returncode == 2 and done.stderr == f"python -m orv31t scope: {message}\n"


@pytest.mark.parametrize(
    "command, status, usage",
    [
        ([str(Path(sys.executable).parent / "orv31t-scope"), "--help"], 0, "usage: orv31t-scope"),
        ([sys.executable, "-m", "orv31t", "--help"], 0, "usage: python -m orv31t scope"),
        ([sys.executable, "-m", "orv31t", "scope", "--help"], 0, "usage: python -m orv31t scope"),
        ([sys.executable, "-m", "orv31t"], 2, ""),
    ],
    ids=["console-script", "module", "module-scope", "module-no-command"],
)
def test_help_is_printed_and_succeeds(command: list, status: int, usage: str) -> None:
    done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    assert done.returncode == status and done.stdout.startswith(usage)
    assert (done.stderr == "") == (status == 0)


# In a notebook ------------------------------------------------------------------------


def test_a_capture_shows_itself_as_the_page_in_an_isolated_frame() -> None:
    capture = orv31t.Capture([0.5, -1.0, 2.0], 1, 1001, 0, 0, 100, 2, trigger_kind=0, trigger_level=0.25, trigger_setting=1)
    frame = capture._repr_html_()
    match = re.fullmatch(r'<iframe title="ORV31T capture" sandbox="allow-scripts" style="[^"]*" srcdoc="([^"]*)"></iframe>', frame)
    assert match, frame[:200]
    page = io.StringIO()
    capture.to_html(page)
    assert html.unescape(match.group(1)) == page.getvalue()
