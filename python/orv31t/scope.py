"""The live view: the capture page in the browser, capture after capture.

    python -m orv31t scope [--serial N] [--simulator FILE.ini] [--no-browser]

or from code::

    import orv31t.scope
    orv31t.scope.serve()                      # until Ctrl-C

    with orv31t.scope.Scope() as scope:       # or run it alongside other work
        print(scope.url)
        scope.run()

One thread owns the instrument: it opens it, starts recordings, polls them,
reads them back and closes it, because the library's device tables are per
thread. The HTTP handlers (one thread each, ``ThreadingHTTPServer``) only put
commands on its queue and read what it published: the latest capture, in one
slot, already encoded as the page's data block, so that a slow browser gets
the latest capture and never a backlog.

The server listens on 127.0.0.1 only. Every request needs the per-run token
(in the page's address) and a Host of ``127.0.0.1:PORT`` or
``localhost:PORT``; an Origin, when there is one, must be the page's own.
Anything else gets 403, so that neither another web page (cross-site
requests, DNS rebinding) nor another local user can drive the instrument.
Only the page, its event stream and the control endpoints exist; Save sends
the capture back as a download written by the package's writers into memory.
"""

from __future__ import annotations

import dataclasses
import datetime
import html
import hmac
import http.server
import io
import json
import math
import os
import pathlib
import queue
import re
import secrets
import tempfile
import threading
import time
import urllib.parse
import webbrowser
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, TextIO, Tuple, Union

from ._capture import Capture
from ._errors import CallError, Orv31tError, ResultCode
from ._html import _load_template, _string_literal, data_block
from ._instrument import Instrument, device_count, serial_numbers
from ._library import Library, StrPath
from ._limits import (
    CLOCK_MODES,
    LEVEL_TRIGGER_KINDS,
    MAX_INTERVAL,
    MEMORY_SIZE,
    MIN_COUNT,
    MIN_INTERVAL,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
    check_level,
    check_setting,
)
from ._recording import check_recording

__all__ = ["Scope", "Settings", "serve", "open_instrument", "BrowserPage", "DEFAULT_IDLE_STOP"]

LibraryArg = Union[Library, StrPath, None]

#: Seconds without an open page after which a running recording is stopped.
DEFAULT_IDLE_STOP = 10.0
# Pause between two polls of a running recording.
POLL_INTERVAL = 0.002
# Pause before Run tries again after an error.
RETRY_DELAY = 0.5
# Seconds between two keep-alive comments on an idle event stream; a browser
# that went away shows up at the next one.
KEEP_ALIVE = 5.0
# Seconds a page has to say it shows the capture it was sent; after that the
# acknowledgement counts as lost and the page gets the next one anyway.
SHOWN_TIMEOUT = 5.0
# Seconds a connection may take to send its request or to take what it is
# sent: a client that stops reading (a frozen or stopped process) is dropped,
# so that it neither holds a thread nor keeps the instrument recording.
SOCKET_TIMEOUT = 10.0
# Captures kept for Save besides those that the open pages show.
KEPT_CAPTURES = 4
MAX_BODY = 65536
TOKEN_QUERY = "token"

# The template's policy forbids every load; the live page may talk to its
# own server, and nothing else.
_FILE_POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'"
_LIVE_POLICY = _FILE_POLICY + "; connect-src 'self'"


@dataclass(frozen=True)
class Settings:
    """What the next capture is recorded with. ``trigger`` None records
    untriggered; ``level`` and ``setting`` go with a trigger kind, as in
    :meth:`Instrument.record`, whose argument names these are.
    ``sample_period`` and ``unit`` go into the capture as stated."""

    count: int = 4096
    interval: int = 100
    clock_mode: int = 0
    trigger: Optional[int] = None
    level: float = 0.0
    setting: int = 1
    sample_period: Optional[float] = None
    unit: Optional[str] = None

    def checked(self, device_type: int) -> "Settings":
        """These settings, checked against the limits of an instrument of
        ``device_type`` with the messages of :meth:`Instrument.record`:
        ArgumentError for a value outside them, ValueError for a sample
        period or unit that a capture cannot hold."""
        checked = check_recording(
            device_type, self.count, self.trigger, self.level, self.setting, self.clock_mode, self.interval,
            self.sample_period, self.unit,
        )
        level, setting = checked.level, checked.setting
        if checked.trigger is None:
            # The page keeps a level and a setting for when a trigger kind is
            # chosen: refused now, when they are typed, not then.
            level = check_level(self.level, "level", "ORV31T_TriggerStart")
            setting = check_setting(self.setting, TRIGGER_SETTINGS, "setting", "ORV31T_TriggerStart")
        return Settings(
            checked.count, checked.interval, checked.clock_mode, checked.trigger, level, setting,
            checked.sample_period, checked.unit,
        )

    def updated(self, changes: Dict[str, Any], device_type: int) -> "Settings":
        """These settings with ``changes`` (as the page sends them: JSON
        numbers, texts and nulls) applied and checked. Raises ValueError
        (ArgumentError is one) naming what is refused."""
        names = {f.name for f in dataclasses.fields(self)}
        values: Dict[str, Any] = {}
        for key, value in changes.items():
            if key not in names:
                raise ValueError(f"{key!r} is not a setting (settings: {', '.join(sorted(names))})")
            nullable = key in ("trigger", "sample_period", "unit")
            if value is None and nullable:
                values[key] = None
            elif key == "unit":
                if not isinstance(value, str):
                    raise ValueError(f"unit {value!r} is not a text")
                values[key] = value
            elif isinstance(value, bool) or not isinstance(value, (int, float)):
                raise ValueError(f"{key} {value!r} is not a number")
            elif key in ("level", "sample_period"):
                try:
                    values[key] = float(value)
                except OverflowError:
                    raise ValueError(f"{key} {value} is not a finite number") from None
            elif isinstance(value, float) and not value.is_integer():
                raise ValueError(f"{key} {value!r} is not a whole number")
            else:
                if isinstance(value, float) and not math.isfinite(value):
                    raise ValueError(f"{key} {value!r} is not a whole number")
                values[key] = int(value)
        return dataclasses.replace(self, **values).checked(device_type)

    def as_json(self) -> Dict[str, Any]:
        return dataclasses.asdict(self)

    def instrument_part(self) -> Tuple[Any, ...]:
        """What reaches the instrument (a change restarts a recording)."""
        return (self.count, self.interval, self.clock_mode, self.trigger, self.level, self.setting)


def open_instrument(serial: Optional[int] = None, library: LibraryArg = None) -> Tuple[Instrument, Optional[int]]:
    """Opens the instrument the way the orv31t tool chooses it: the one with
    ``serial``, or without one the only instrument attached. Returns it and
    its serial number (None when its serial text is not a number).

    Raises CallError (DEVICE_NOT_FOUND) when none, or not that one, is
    attached, and ValueError naming the serial numbers when several are
    attached and none was chosen.
    """
    if serial is not None:
        return Instrument(serial, library=library), serial
    attached = device_count(library)
    if attached == 0:
        raise CallError(ResultCode.DEVICE_NOT_FOUND, "ORV31T_Open")
    if attached > 1:
        serials = ", ".join(str(s) for s in serial_numbers(library))
        raise ValueError(f"{attached} instruments are attached (serial numbers {serials}): choose one with --serial")
    serials = serial_numbers(library)
    if serials:
        return Instrument(serials[0], library=library), serials[0]
    return Instrument(library=library), None


@dataclass
class _Recording:
    settings: Settings
    started_utc: datetime.datetime
    started: float


@dataclass
class _Page:
    """What one open page was sent and has shown."""

    shown: Optional["_Published"] = None
    sent: Optional["_Published"] = None
    sent_at: float = 0.0


@dataclass
class _Published:
    """A capture as the page gets it."""

    number: int
    capture: Capture
    event: bytes


def _literal_json(text: str) -> str:
    # The page's literals are JSON numbers, except NaN and the infinities,
    # which travel as texts that the page's Number() reads back.
    return text if text[-1].isdigit() else '"' + text + '"'


def _block_json(capture: Capture) -> str:
    """The capture's data block (the pieces the capture page's file holds,
    from the same encoder) as the members of one JSON object."""
    block = data_block(capture.header(), capture.values)
    return ", ".join(
        [
            '"metadata": [' + ", ".join(block.pairs) + "]",
            '"table": [' + ",".join(_literal_json(t) for t in block.table) + "]",
            '"codeChunks": [' + ",".join('"' + chunk + '"' for chunk in block.code_chunks) + "]",
            '"valueChunks": ['
            + ",".join("[" + ",".join(_literal_json(t) for t in chunk) + "]" for chunk in block.value_chunks)
            + "]",
        ]
    )


def capture_event(number: int, block_json: str, timing: Dict[str, float]) -> bytes:
    """One capture as an event of the stream: one line of JSON."""
    text = '{"number": ' + str(number) + ', "timing": ' + json.dumps(timing) + ", " + block_json + "}"
    return b"event: capture\ndata: " + text.encode("utf-8") + b"\n\n"


class Scope:
    """The live view's server and the instrument thread behind it.

    ``Scope(serial, library=..., settings=Settings(...))`` opens the
    instrument (see :func:`open_instrument`) on its own thread and starts the
    server on 127.0.0.1 (``port`` 0: a free one); :attr:`url` is the page's
    address with its token. Open errors are raised here. The recording is
    stopped until :meth:`run` or :meth:`single` (or the page's buttons).
    :meth:`close` (or leaving the ``with`` block) stops the recording on the
    instrument, closes it and stops the server.

    ``idle_stop``: seconds without an open page after which a running
    recording is stopped.
    """

    def __init__(
        self,
        serial: Optional[int] = None,
        *,
        library: LibraryArg = None,
        settings: Optional[Settings] = None,
        port: int = 0,
        idle_stop: float = DEFAULT_IDLE_STOP,
        retry_delay: float = RETRY_DELAY,
    ) -> None:
        self.token = secrets.token_urlsafe(24)
        self.idle_stop = idle_stop
        self.retry_delay = retry_delay
        self.shown_timeout = SHOWN_TIMEOUT
        self._commands: "queue.Queue[Tuple[str, Any]]" = queue.Queue()
        self._changed = threading.Condition()
        self._closing = False
        self._latest: Optional[_Published] = None
        self._kept: List[_Published] = []
        # The open event streams. Each gets the next capture only once its
        # page has shown the one before (flow control: a slow page skips
        # captures, no backlog builds up anywhere), so the server knows the
        # capture each page shows, and Save finds it.
        self._pages: Dict[str, _Page] = {}
        self._state: Dict[str, Any] = {"mode": "stopped", "error": None, "message": None}
        self._state_version = 0
        self._streams = 0
        self._no_stream_since = time.monotonic()
        self._opened = threading.Event()
        self._open_error: Optional[BaseException] = None
        self.serial: Optional[int] = None
        self.device_type = 0
        #: Milliseconds the last capture took to write to a page's stream.
        self.write_ms = 0.0
        self._settings = settings or Settings()
        self._thread = threading.Thread(
            target=self._instrument_main, args=(serial, library), name="orv31t-scope-instrument"
        )
        self._thread.start()
        self._opened.wait()
        if self._open_error is not None:
            self._thread.join()
            raise self._open_error
        try:
            self._server = _Server(("127.0.0.1", port), _Handler)
        except BaseException:
            self._commands.put(("close", None))
            self._thread.join()
            raise
        self._server.scope = self
        self.port: int = self._server.server_address[1]
        self._page = self._live_page()
        self._server_thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.2}, name="orv31t-scope-http", daemon=True
        )
        self._server_thread.start()

    # Public --------------------------------------------------------------

    @property
    def url(self) -> str:
        """The page's address, with the token."""
        return f"http://127.0.0.1:{self.port}/?{TOKEN_QUERY}={self.token}"

    @property
    def settings(self) -> Settings:
        with self._changed:
            return self._settings

    @property
    def latest(self) -> Optional[Tuple[int, Capture]]:
        """(number, capture) of the latest capture, or None before the first."""
        with self._changed:
            return None if self._latest is None else (self._latest.number, self._latest.capture)

    def capture(self, number: int) -> Optional[Capture]:
        """Capture ``number`` while it is among the last few kept, else None."""
        with self._changed:
            candidates = self._kept + [p for page in self._pages.values() for p in (page.shown, page.sent) if p]
            for published in candidates:
                if published.number == number:
                    return published.capture
        return None

    @property
    def state(self) -> Dict[str, Any]:
        with self._changed:
            return dict(self._state)

    def run(self) -> None:
        """Record capture after capture until :meth:`stop`."""
        self._commands.put(("run", None))

    def single(self) -> None:
        """Record one capture, then stop."""
        self._commands.put(("single", None))

    def stop(self) -> None:
        """Stop recording; the instrument is sent a stop."""
        self._commands.put(("stop", None))

    def apply(self, changes: Dict[str, Any]) -> Settings:
        """Checks ``changes`` to the settings (see :meth:`Settings.updated`)
        and hands them to the instrument thread for the next capture; returns
        the settings that will be used. A recording in progress whose
        instrument settings change is started again with the new ones."""
        with self._changed:
            settings = self._settings.updated(changes, self.device_type)
            self._settings = settings
        self._commands.put(("settings", settings))
        self._publish_state()
        return settings

    def wait_for_capture(self, after: int = 0, timeout: float = 10.0) -> Tuple[int, Capture]:
        """Waits for a capture numbered above ``after``; TimeoutError after ``timeout``."""
        with self._changed:
            if not self._changed.wait_for(
                lambda: self._latest is not None and self._latest.number > after, timeout=timeout
            ):
                raise TimeoutError(f"no capture after number {after} within {timeout} s")
            assert self._latest is not None
            return self._latest.number, self._latest.capture

    def close(self) -> None:
        """Stops the recording, closes the instrument, stops the server."""
        if self._closing:
            return
        self._commands.put(("close", None))
        # A second Ctrl-C must not leave the instrument recording: the stop
        # and close on the instrument thread are waited for whatever
        # interrupts the wait, and the interruption is raised afterwards.
        interrupted: Optional[BaseException] = None
        while self._thread.is_alive():
            try:
                self._thread.join()
            except KeyboardInterrupt as interruption:
                interrupted = interruption
        with self._changed:
            self._closing = True
            self._changed.notify_all()
        self._server.shutdown()
        self._server.server_close()
        if interrupted is not None:
            raise interrupted

    def __enter__(self) -> "Scope":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # The instrument thread --------------------------------------------------

    def _instrument_main(self, serial: Optional[int], library: LibraryArg) -> None:
        try:
            instrument, self.serial = open_instrument(serial, library)
            self.device_type = instrument.device_type
            self._settings = self._settings.checked(self.device_type)
        except BaseException as error:
            if "instrument" in locals():
                instrument.close()
            self._open_error = error
            self._opened.set()
            return
        self._opened.set()
        try:
            self._drive(instrument, serial, library)
        finally:
            try:
                if not instrument.closed:
                    instrument.stop()
            except Orv31tError:
                pass
            try:
                instrument.close()
            except Orv31tError:
                pass

    def _drive(self, instrument: Instrument, serial: Optional[int], library: LibraryArg) -> None:
        mode = "stopped"
        recording: Optional[_Recording] = None
        settings = self.settings
        retry_at = 0.0
        reopen = False
        while True:
            # Commands first, all that are waiting; then one step of the work.
            wait = None if mode == "stopped" else POLL_INTERVAL
            commands = []
            try:
                commands.append(self._commands.get(timeout=wait))
                while True:
                    commands.append(self._commands.get_nowait())
            except queue.Empty:
                pass
            for command, argument in commands:
                if command == "close":
                    return
                if command in ("run", "single"):
                    mode = command
                    retry_at = 0.0
                    self._set_state(mode=mode, message=None)
                elif command == "stop":
                    mode = "stopped"
                    recording = None
                    try:
                        if reopen:
                            instrument = self._reopen(instrument, serial, library)
                            reopen = False
                        instrument.stop()
                        self._set_state(mode=mode, error=None, message="stopped")
                    except Orv31tError as error:
                        self._set_state(mode=mode, error=str(error))
                elif command == "settings":
                    if recording is not None and argument.instrument_part() != settings.instrument_part():
                        recording = None  # started again below, with these
                    settings = argument
            if mode == "stopped":
                continue
            if self._idle():
                mode = "stopped"
                recording = None
                try:
                    instrument.stop()
                except Orv31tError:
                    pass
                self._set_state(mode=mode, message=f"stopped: no page open for {self.idle_stop:g} s")
                continue
            if time.monotonic() < retry_at:
                continue
            try:
                if reopen:
                    instrument = self._reopen(instrument, serial, library)
                    reopen = False
                if recording is None:
                    recording = self._start(instrument, settings)
                    continue
                done = self._poll(instrument, recording)
                if done is None:
                    continue
                values, trigger_index, instrument_seconds = done
                finished = recording
                recording = None
                if mode == "single":
                    mode = "stopped"
                else:
                    # The instrument records the next capture while this one
                    # is encoded.
                    recording = self._start(instrument, settings)
                self._publish(finished, values, trigger_index, instrument_seconds, mode, settings)
            except Orv31tError as error:
                recording = None
                reopen = True
                retry_at = time.monotonic() + self.retry_delay
                if mode == "single":
                    mode = "stopped"
                self._set_state(mode=mode, error=str(error))
            except Exception as error:  # not the instrument's: trying again would fail the same way
                recording = None
                mode = "stopped"
                try:
                    instrument.stop()
                except Orv31tError:
                    reopen = True
                self._set_state(mode=mode, error=f"{type(error).__name__}: {error}")

    def _reopen(self, instrument: Instrument, serial: Optional[int], library: LibraryArg) -> Instrument:
        # After an error the handle may be stale (an instrument pulled out and
        # put back): open it again by its serial number.
        try:
            instrument.close()
        except Orv31tError:
            pass
        which = serial if serial is not None else self.serial
        return Instrument(which, library=library)

    def _start(self, instrument: Instrument, settings: Settings) -> _Recording:
        started_utc = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        started = time.perf_counter()
        if settings.trigger is None:
            instrument.start(settings.clock_mode, settings.interval, settings.count)
        else:
            instrument.trigger_start(
                settings.clock_mode, settings.interval, settings.count, settings.trigger, settings.level,
                settings.setting,
            )
        return _Recording(settings, started_utc, started)

    def _poll(self, instrument: Instrument, recording: _Recording) -> Optional[Tuple[Any, Optional[int], float]]:
        """(values, trigger index, seconds) once the recording has its
        samples, else None. Completion from the write count, as in
        :meth:`Instrument.wait_until_done`."""
        settings = recording.settings
        trigger_index = None
        if settings.trigger is None:
            written = instrument.write_count()
            done = written
        else:
            if not instrument.status().trigger_valid:
                return None
            written = instrument.write_count()
            trigger_index = instrument.trigger_index()
            done = written - trigger_index
        if done < settings.count:
            return None
        if written == 0:
            raise Orv31tError("the instrument recorded no samples")
        values = instrument.read(0, min(written, MEMORY_SIZE[self.device_type]))
        return values, trigger_index, time.perf_counter() - recording.started

    def _publish(
        self,
        recording: _Recording,
        values: Any,
        trigger_index: Optional[int],
        instrument_seconds: float,
        mode: str,
        current: Settings,
    ) -> None:
        settings = recording.settings
        # The sample period and the unit are the user's statements about
        # the set-up: the latest ones hold for a capture finished now.
        encode_start = time.perf_counter()
        capture = Capture(
            values=values,
            trigger_index=trigger_index,
            serial=self.serial,
            device_type=self.device_type,
            clock_mode=settings.clock_mode,
            interval=settings.interval,
            count=settings.count,
            trigger_kind=settings.trigger,
            trigger_level=settings.level if settings.trigger in LEVEL_TRIGGER_KINDS else None,
            trigger_setting=None if settings.trigger is None else settings.setting,
            recorded_utc=recording.started_utc,
            sample_period=current.sample_period,
            unit=current.unit,
        )
        block_json = _block_json(capture)
        timing = {
            "instrumentMs": instrument_seconds * 1000.0,
            "encodeMs": (time.perf_counter() - encode_start) * 1000.0,
        }
        with self._changed:
            number = (self._latest.number if self._latest else 0) + 1
        event = capture_event(number, block_json, timing)
        published = _Published(number, capture, event)
        with self._changed:
            self._latest = published
            self._kept = (self._kept + [published])[-KEPT_CAPTURES:]
            # The number travels with the capture: a state message goes to
            # the streams only when something else changed.
            changed = (self._state["mode"], self._state["error"], self._state["message"]) != (mode, None, None)
            self._state.update(mode=mode, error=None, message=None, number=number)
            if changed:
                self._state_version += 1
            self._changed.notify_all()

    def _idle(self) -> bool:
        with self._changed:
            return self._streams == 0 and time.monotonic() - self._no_stream_since >= self.idle_stop

    def _set_state(self, **changes: Any) -> None:
        with self._changed:
            self._state.update(changes)
            self._state_version += 1
            self._changed.notify_all()

    def _publish_state(self) -> None:
        self._set_state()

    # For the handlers -------------------------------------------------------

    def _state_event(self) -> bytes:
        with self._changed:
            state = dict(self._state, settings=self._settings.as_json(), serial=self.serial)
        return b"event: state\ndata: " + json.dumps(state).encode("utf-8") + b"\n\n"

    def _stream_opened(self) -> str:
        stream = secrets.token_hex(8)
        with self._changed:
            self._streams += 1
            self._pages[stream] = _Page()
        return stream

    def _shown(self, stream: str, number: int) -> bool:
        """The page of ``stream`` shows capture ``number``, the one it was
        sent: it may have the next one."""
        with self._changed:
            page = self._pages.get(stream)
            if page is None or page.sent is None or page.sent.number != number:
                return False
            page.shown, page.sent = page.sent, None
            self._changed.notify_all()
            return True

    def _stream_closed(self, stream: str) -> None:
        with self._changed:
            self._streams -= 1
            del self._pages[stream]
            if self._streams == 0:
                self._no_stream_since = time.monotonic()

    def _live_page(self) -> bytes:
        page = _load_template(None)
        if page.count(_FILE_POLICY) != 1:
            raise ValueError("the capture page template has not the expected content security policy")
        page = page.replace(_FILE_POLICY, _LIVE_POLICY)
        limits = {
            "memory": MEMORY_SIZE[self.device_type],
            "minCount": MIN_COUNT,
            "minInterval": MIN_INTERVAL[self.device_type],
            "maxInterval": MAX_INTERVAL,
            "clockModes": list(CLOCK_MODES),
            "triggerKinds": list(TRIGGER_KINDS),
            "levelTriggerKinds": list(LEVEL_TRIGGER_KINDS),
            "settings": [TRIGGER_SETTINGS.start, TRIGGER_SETTINGS.stop - 1],
        }
        config = (
            '<script>window.ORV31T_LIVE = {"token": ' + _string_literal(self.token)
            + ', "serial": ' + json.dumps(self.serial)
            + ', "deviceType": ' + str(self.device_type)
            + ', "limits": ' + json.dumps(limits) + "};</script>\n"
        )
        head, tail = page.split("<!--@CAPTURE@-->")
        return (head + config + tail).encode("utf-8")


def _whole_number(text: str) -> Optional[int]:
    """``text`` as a number of ASCII digits, else None (``str.isdigit`` and
    ``int`` also take other scripts' digits)."""
    return int(text) if re.fullmatch(r"[0-9]{1,18}", text) else None


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
    scope: Scope

    def handle_error(self, request: Any, client_address: Any) -> None:
        # A client that resets or stops reading is no fault of ours, and a
        # traceback on the user's terminal helps no one.
        pass


class _Handler(http.server.BaseHTTPRequestHandler):
    server: _Server
    protocol_version = "HTTP/1.1"

    def setup(self) -> None:
        self.timeout = SOCKET_TIMEOUT  # the connection's, read and write
        super().setup()

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - the base class's name
        pass  # the addresses carry the token

    def version_string(self) -> str:
        return "orv31t-scope"

    def __getattr__(self, name: str) -> Any:
        # Every method but GET and POST (HEAD, PUT, DELETE, OPTIONS, ...) is
        # refused before anything is done.
        if name.startswith("do_"):
            return self._refuse
        raise AttributeError(name)

    def _body_framed(self) -> bool:
        """False, with the reply sent, for a body framed other than by
        Content-Length: it would be read as the next request."""
        if self.headers.get_all("Transfer-Encoding"):
            self.close_connection = True
            self._send(411 if self.command == "POST" else 400, b"only bodies with a Content-Length are taken\n")
            return False
        return True

    # Checks -------------------------------------------------------------------

    def _allowed(self) -> bool:
        port = self.server.server_address[1]
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1 or hosts[0] not in (f"127.0.0.1:{port}", f"localhost:{port}"):
            return False
        origins = self.headers.get_all("Origin") or []
        if len(origins) > 1 or (origins and origins[0] not in (f"http://127.0.0.1:{port}", f"http://localhost:{port}")):
            return False
        given = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get(TOKEN_QUERY, [])
        return len(given) == 1 and hmac.compare_digest(given[0].encode(), self.server.scope.token.encode())

    def _send(self, status: int, body: bytes = b"", content_type: str = "text/plain; charset=utf-8", **headers: str) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Content-Security-Policy", _LIVE_POLICY + "; frame-ancestors 'none'")
        for name, value in headers.items():
            self.send_header(name.replace("_", "-"), value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _refuse(self) -> None:
        self.close_connection = True
        self._send(403, b"forbidden\n")

    def _json(self, status: int, value: Any) -> None:
        self._send(status, json.dumps(value).encode("utf-8"), "application/json")

    # Requests -----------------------------------------------------------------

    def do_GET(self) -> None:
        if not self._body_framed():
            return None
        if not self._allowed():
            return self._refuse()
        url = urllib.parse.urlsplit(self.path)
        scope = self.server.scope
        if url.path == "/":
            self._send(200, scope._page, "text/html; charset=utf-8")
        elif url.path == "/events":
            self._events()
        elif url.path == "/save":
            self._save(urllib.parse.parse_qs(url.query))
        else:
            self._send(404, b"not found\n")

    def do_POST(self) -> None:
        if not self._body_framed():
            return None
        if not self._allowed():
            return self._refuse()
        scope = self.server.scope
        path = urllib.parse.urlsplit(self.path).path
        length = _whole_number(self.headers.get("Content-Length", "0"))
        if length is None or length > MAX_BODY:
            self.close_connection = True
            return self._json(413, {"error": f"a request body holds at most {MAX_BODY} bytes"})
        body = self.rfile.read(length)
        actions: Dict[str, Callable[[], None]] = {"/run": scope.run, "/single": scope.single, "/stop": scope.stop}
        if path == "/shown":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            stream, number = (query.get("stream") or [""])[0], _whole_number((query.get("capture") or [""])[0])
            shown = number is not None and scope._shown(stream, number)
            self._json(200 if shown else 409, {"ok": shown})
        elif path in actions:
            actions[path]()
            self._json(200, {"ok": True})
        elif path == "/settings":
            try:
                changes = json.loads(body.decode("utf-8"))
                if not isinstance(changes, dict):
                    raise ValueError("the settings must be a JSON object")
                settings = scope.apply(changes)
            except (ValueError, TypeError) as error:  # JSON, UTF-8 and every refusal of a setting
                return self._json(400, {"error": str(error)})
            except RecursionError:
                return self._json(400, {"error": "the settings are nested too deeply"})
            self._json(200, {"settings": settings.as_json()})
        else:
            self._send(404, b"not found\n")

    def _save(self, query: Dict[str, List[str]]) -> None:
        scope = self.server.scope
        form = (query.get("format") or [""])[0]
        number = _whole_number((query.get("capture") or [""])[0])
        if form not in ("csv", "html") or number is None:
            return self._send(400, b"save needs format=csv or html and capture=NUMBER\n")
        capture = scope.capture(number)
        if capture is None:
            return self._send(404, f"capture {number} is no longer kept\n".encode())
        out = io.StringIO()
        (capture.to_csv if form == "csv" else capture.to_html)(out)
        name = f"orv31t-capture-{number}.{form}"
        kind = "text/csv; charset=utf-8" if form == "csv" else "text/html; charset=utf-8"
        self._send(200, out.getvalue().encode("utf-8"), kind, Content_Disposition=f'attachment; filename="{name}"')

    def _events(self) -> None:
        scope = self.server.scope
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        stream = scope._stream_opened()
        page = scope._pages[stream]
        sent_capture = 0
        sent_state = -1

        def may_send() -> bool:
            # The page has shown what it was sent, or its acknowledgement is
            # lost (a failed request, a frozen tab): it gets the next capture.
            return page.sent is None or time.monotonic() - page.sent_at >= scope.shown_timeout

        def next_capture() -> bool:
            return scope._latest is not None and scope._latest.number != sent_capture and may_send()

        try:
            self.wfile.write(b"event: hello\ndata: " + json.dumps({"stream": stream}).encode() + b"\n\n")
            self.wfile.flush()
            while True:
                with scope._changed:
                    deadline = time.monotonic() + KEEP_ALIVE
                    while not (scope._closing or scope._state_version != sent_state or next_capture()):
                        now = time.monotonic()
                        if now >= deadline:
                            break
                        wait = deadline - now
                        if page.sent is not None:
                            wait = min(wait, max(0.0, page.sent_at + scope.shown_timeout - now))
                        scope._changed.wait(wait)
                    if scope._closing:
                        return
                    latest = scope._latest
                    state_version = scope._state_version
                    if next_capture():
                        page.sent = latest
                        page.sent_at = time.monotonic()
                    else:
                        latest = None
                chunks = []
                if state_version != sent_state:
                    chunks.append(scope._state_event())
                    sent_state = state_version
                if latest is not None:
                    chunks.append(latest.event)
                    sent_capture = latest.number
                written = time.perf_counter()
                self.wfile.write(b"".join(chunks) if chunks else b": alive\n\n")
                self.wfile.flush()
                if latest is not None:
                    scope.write_ms = (time.perf_counter() - written) * 1000.0
        except (ConnectionError, OSError):
            pass
        finally:
            scope._stream_closed(stream)


class BrowserPage:
    """The page opened in the default browser without the token on any
    command line (where every local user could read it): the browser is
    given a file that only this user can read, which sends it on to the
    page's address. :meth:`remove` deletes the file and its folder."""

    def __init__(self, url: str) -> None:
        self.folder = tempfile.mkdtemp(prefix="orv31t-scope-")  # this user's only
        self.path = os.path.join(self.folder, "open.html")
        address = html.escape(url, quote=True)
        text = (
            '<!DOCTYPE html>\n<meta charset="utf-8">\n'
            f'<meta http-equiv="refresh" content="0;url={address}">\n'
            f'<title>orv31t scope</title>\n<a href="{address}">the live view</a>\n'
        )
        part = self.path + ".part"
        descriptor = os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(part, self.path)
        # A browser command of the user's (BROWSER) may run until the browser
        # exits: the server does not wait for it.
        opener = threading.Thread(
            target=webbrowser.open, args=(pathlib.Path(self.path).as_uri(),), name="orv31t-scope-browser", daemon=True
        )
        opener.start()

    def remove(self) -> None:
        for name in (self.path, self.path + ".part"):
            if os.path.isfile(name) and not os.path.islink(name):
                os.remove(name)
        try:
            os.rmdir(self.folder)
        except OSError:
            pass  # something else was put there: left alone


def serve(
    serial: Optional[int] = None,
    *,
    library: LibraryArg = None,
    settings: Optional[Settings] = None,
    port: int = 0,
    open_browser: bool = True,
    idle_stop: float = DEFAULT_IDLE_STOP,
    out: Optional[TextIO] = None,
) -> None:
    """Runs the live view until Ctrl-C: opens the instrument, starts the
    server, prints the page's address to ``out`` (standard output) and opens
    it in the default browser unless ``open_browser`` is false. On Ctrl-C the
    recording is stopped on the instrument, the instrument closed and the
    server stopped, then KeyboardInterrupt is raised again."""
    import sys

    stream = out if out is not None else sys.stdout
    with Scope(serial, library=library, settings=settings, port=port, idle_stop=idle_stop) as scope:
        print(f"orv31t scope: {scope.url}", file=stream, flush=True)
        page = BrowserPage(scope.url) if open_browser else None
        try:
            while True:
                time.sleep(0.5)
        finally:
            if page is not None:
                page.remove()
