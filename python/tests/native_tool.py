"""Running the native build's orv31t tool on the simulator, for tests that
compare what it writes with what this package writes."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import List

from conftest import missing_build


def tool_path(library_path: Path) -> Path:
    tool = library_path.parent / "orv31t"
    if not tool.is_file():
        missing_build(f"no orv31t beside {library_path} (run `make native`)")
    return tool


def run_tool(library_path: Path, config: Path, arguments: List[str], cwd: Path) -> subprocess.CompletedProcess:
    """orv31t ARGUMENTS on the simulator configured by ``config``. The tool
    chooses the simulator with its --simulator option where it has one, as
    its users do; a tool without it finds the simulator beside itself."""
    tool = tool_path(library_path)
    env = {k: v for k, v in os.environ.items() if k not in ("ORV31T_SIM_CONFIG", "LD_LIBRARY_PATH")}
    help_text = subprocess.run([str(tool), "--help"], capture_output=True, text=True, timeout=30).stdout
    if "--simulator" in help_text:
        command = [str(tool), "--simulator", str(config)] + arguments
    else:
        command = [str(tool)] + arguments
        env["ORV31T_SIM_CONFIG"] = str(config)
    run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120, cwd=cwd)
    assert run.returncode == 0, f"{command}: {run.stderr}"
    return run


def noise_config(folder: Path, name: str, low: float, high: float, seed: int = 1) -> Path:
    """An instrument calibrated from ``low`` (code 0) to ``high`` (code 65535)
    whose noise covers every code."""
    config = folder / name
    middle, half = (low + high) / 2, (high - low) / 2
    config.write_text(
        "[device]\ndescription = ORV-31T\nserial = 1001\ntype = 0\n"
        f"point1_code = 0\npoint1_value = {low!r}\npoint2_code = 65535\npoint2_value = {high!r}\n"
        f"signal = noise\namplitude = {half!r}\noffset = {middle!r}\nperiod = 0\nseed = {seed}\n"
        "samples_per_read = 65536\nrealtime = 0\n",
        encoding="ascii",
    )
    return config
