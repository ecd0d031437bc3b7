"""python -m orv31t scope ...: the live view (see orv31t.scope).

Exit codes as the orv31t tool's: 0 done, 1 the library or the instrument
failed, 2 a usage error or a setting the instrument cannot take, 130 Ctrl-C.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import signal
import sys
import time
from typing import List, Optional

EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED, EXIT_TERMINATED = 1, 2, 130, 143


class _Terminated(KeyboardInterrupt):
    """SIGTERM, taken as Ctrl-C is: the recording stopped, the instrument closed."""


def _terminate(signum: int, frame: object) -> None:
    raise _Terminated()


def _parser(prog: str) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=prog,
        description="The live view: the capture page in the browser, capture after capture. "
        "It listens on 127.0.0.1 only; the page's address carries a token for this run.",
    )
    parser.add_argument("--serial", type=int, help="instrument with serial number N (default: the only one attached)")
    parser.add_argument("--simulator", metavar="FILE.ini", help="drive the simulated instrument of FILE.ini")
    parser.add_argument(
        "--simulator-library", metavar="FILE",
        help="the simulator's libftd2xx.so (or ftd2xx.dll) to use with --simulator (default: where "
        "orv31t.simulator_candidates() looks)",
    )
    parser.add_argument(
        "--simulator-log", action="store_true",
        help="keep the simulator's call log (for tests; it grows with every capture)",
    )
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--no-browser", action="store_true", help="print the page's address instead of opening it")
    parser.add_argument("--run", action="store_true", help="start recording at once (as the page's Run)")
    parser.add_argument(
        "--idle-stop", type=float, default=10.0, metavar="SEC",
        help="stop recording after SEC seconds without an open page (default 10)",
    )
    group = parser.add_argument_group("first settings (the page changes them)")
    group.add_argument("--count", type=int, default=4096, help="samples per capture (default 4096)")
    group.add_argument("--interval", type=int, default=100, help="sampling interval in clock mode 0 (default 100)")
    group.add_argument("--clock", type=int, default=0, help="clock mode 0, 1 or 2 (default 0)")
    group.add_argument("--trigger", type=int, help="trigger kind 0 to 5 (default: untriggered)")
    group.add_argument("--level", type=float, default=0.0, help="trigger level for kinds 0 to 3 (default 0)")
    group.add_argument("--setting", type=int, default=1, help="trigger setting (default 1)")
    group.add_argument("--sample-period", type=float, help="seconds between two samples, as you know it")
    group.add_argument("--unit", help="unit of the values, as you know it")
    return parser


def scope_main(argv: Optional[List[str]] = None, prog: str = "orv31t-scope") -> int:
    """The ``orv31t-scope`` console script and ``python -m orv31t scope``."""
    options = _parser(prog).parse_args(argv)
    name = prog
    # Imported here: --simulator must choose the simulator before anything
    # loads the library.
    import orv31t
    from orv31t import scope

    if hasattr(signal, "SIGTERM"):
        signal.signal(signal.SIGTERM, _terminate)
    try:
        if options.simulator_library is not None and options.simulator is None:
            print(f"{name}: --simulator-library goes with --simulator FILE.ini", file=sys.stderr)
            return EXIT_USAGE
        if options.simulator is not None:
            if options.simulator_library is None:
                tried = orv31t.simulator_candidates(config=options.simulator)
                if not any(os.path.isfile(place) for place in tried):
                    print(
                        f"{name}: no simulator found (looked at: {', '.join(tried)}); name its file with "
                        f"--simulator-library FILE, or name in {orv31t.LIBRARY_ENV} the libORV31T.so it lies "
                        "beside (a build tree's bin folder)",
                        file=sys.stderr,
                    )
                    return EXIT_FAILED
            simulator = orv31t.use_simulator(options.simulator, options.simulator_library)
            if not options.simulator_log:
                # Its call log keeps every capture's bytes: without this it
                # grows for as long as the live view runs.
                ctypes.CDLL(simulator).OrvSim_SetLogging(0)
        settings = scope.Settings(
            count=options.count, interval=options.interval, clock_mode=options.clock, trigger=options.trigger,
            level=options.level, setting=options.setting, sample_period=options.sample_period, unit=options.unit,
        )
        with scope.Scope(options.serial, settings=settings, port=options.port, idle_stop=options.idle_stop) as live:
            print(f"{name}: {live.url}", flush=True)
            if options.run:
                live.run()
            page = None if options.no_browser else scope.BrowserPage(live.url)
            try:
                while True:
                    time.sleep(1.0)
            except KeyboardInterrupt as interrupt:
                # Leaving the with block stops the recording and closes the instrument.
                stopped = interrupt
            finally:
                if page is not None:
                    page.remove()
        print(f"{name}: interrupted: recording stopped, instrument closed", file=sys.stderr, flush=True)
        return EXIT_TERMINATED if isinstance(stopped, _Terminated) else EXIT_INTERRUPTED
    except _Terminated:
        return EXIT_TERMINATED
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except (ValueError, TypeError) as error:  # ArgumentError is one: a setting or the choice of instrument
        print(f"{name}: {error}", file=sys.stderr)
        return EXIT_USAGE
    except orv31t.CallError as error:
        if error.code == orv31t.ResultCode.DEVICE_NOT_FOUND:
            hint = "" if options.simulator else "; attach one, or try the simulated instrument: --simulator FILE.ini"
            print(f"{name}: no instrument found ({error}){hint}", file=sys.stderr)
        else:
            print(f"{name}: {error}", file=sys.stderr)
        return EXIT_FAILED
    except OSError as error:  # Orv31tError, LibraryError, a port in use
        print(f"{name}: {error}", file=sys.stderr)
        return EXIT_FAILED


_USAGE = "usage: python -m orv31t scope [options]"
_HELP = (
    _USAGE
    + """

The orv31t package's command line.

commands:
  scope    the live view of an instrument in the browser
           (python -m orv31t scope --help for its options)
"""
)


def main(argv: Optional[List[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else argv
    if arguments and arguments[0] in ("-h", "--help"):
        print(_HELP, end="")
        return 0
    if not arguments or arguments[0] != "scope":
        print(f"{_USAGE}   (--help for the commands)", file=sys.stderr)
        return EXIT_USAGE
    return scope_main(arguments[1:], prog="python -m orv31t scope")


def console_scope() -> None:
    sys.exit(scope_main())


if __name__ == "__main__":
    sys.exit(main())
