"""The settings of one recording, checked in one place, and the capture made
from them: what Instrument.record, Instrument.captures and record_all share."""

from __future__ import annotations

import datetime
from dataclasses import dataclass
from typing import Optional, Sequence

from ._capture import Capture, check_sample_period, check_unit
from ._library import Samples
from ._limits import (
    CLOCK_MODES,
    LEVEL_TRIGGER_KINDS,
    TRIGGER_KINDS,
    TRIGGER_SETTINGS,
    check_count,
    check_interval,
    check_level,
    check_setting,
)

__all__ = ["RECORD_NAMES", "RecordingSettings", "check_recording"]

#: The arguments' names in Instrument.record, as messages name them.
RECORD_NAMES = ("count", "trigger", "level", "setting", "clock_mode", "interval")


@dataclass(frozen=True)
class RecordingSettings:
    """What a recording is started with, already checked against one device
    type; the names are those of :meth:`Instrument.record`."""

    count: int
    trigger: Optional[int]
    level: float
    setting: int
    clock_mode: int
    interval: int
    sample_period: Optional[float]
    unit: Optional[str]

    @property
    def call(self) -> str:
        return "ORV31T_Start" if self.trigger is None else "ORV31T_TriggerStart"

    def capture(
        self,
        values: Samples,
        trigger_index: Optional[int],
        serial: Optional[int],
        device_type: int,
        started_utc: datetime.datetime,
        sequence: Optional[int] = None,
        gap: Optional[float] = None,
    ) -> Capture:
        triggered = self.trigger is not None
        return Capture(
            values=values,
            trigger_index=trigger_index,
            serial=serial,
            device_type=device_type,
            clock_mode=self.clock_mode,
            interval=self.interval,
            count=self.count,
            trigger_kind=self.trigger,
            trigger_level=self.level if self.trigger in LEVEL_TRIGGER_KINDS else None,
            trigger_setting=self.setting if triggered else None,
            # The file holds whole seconds; the attribute keeps the rest.
            recorded_utc=started_utc.replace(microsecond=0),
            sample_period=self.sample_period,
            unit=self.unit,
            sequence=sequence,
            started_utc=started_utc,
            gap=gap,
        )


def check_recording(
    device_type: int,
    count: int,
    trigger: Optional[int],
    level: float,
    setting: int,
    clock_mode: int,
    interval: int,
    sample_period: Optional[float],
    unit: Optional[str],
    names: Sequence[str] = RECORD_NAMES,
) -> RecordingSettings:
    """Every argument of a recording checked against the limits of an
    instrument of ``device_type``, before anything reaches it: ArgumentError
    naming the argument as the caller names it (``names``: the count's,
    trigger kind's, level's, setting's, clock mode's and interval's, by
    default :meth:`Instrument.record`'s), ValueError for a sample period or
    unit that a capture cannot hold. The trigger's level and setting are
    checked only with a trigger kind, as only then are they sent."""
    count_name, trigger_name, level_name, setting_name, mode_name, interval_name = names
    sample_period = check_sample_period(sample_period)
    check_unit(unit)
    call = "ORV31T_Start" if trigger is None else "ORV31T_TriggerStart"
    clock_mode = check_setting(clock_mode, CLOCK_MODES, mode_name, call)
    interval = check_interval(device_type, clock_mode, interval, interval_name, call)
    count = check_count(device_type, count, count_name, call)
    if trigger is not None:
        trigger = check_setting(trigger, TRIGGER_KINDS, trigger_name, call)
        level = check_level(level, level_name, call)
        setting = check_setting(setting, TRIGGER_SETTINGS, setting_name, call)
    return RecordingSettings(count, trigger, level, setting, clock_mode, interval, sample_period, unit)
