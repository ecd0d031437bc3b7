"""The spectrum of a span of a test capture by numpy.fft, against the page's:
    fft_reference.py REQUEST.json
REQUEST: {"samples": {"fixture": KIND, "count": N} | {"csv": FILE} | {"twoTone": true},
"from", "to", "window", "samplePeriod", "page": {"frequencies", "amplitudes"}}.
Prints JSON: the reference's FFT length and segments, the largest differences
(amplitudes relative to the largest amplitude, frequencies relative to the
largest frequency), the reference's peak above 0 Hz, and the noise variance
that the page's levels imply over the sample variance of the span."""

import json
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

from write_fixture import KINDS  # noqa: E402
from write_fft_fixture import two_tone  # noqa: E402

MAX_FFT = 65536
# a0, a1, ... of w[n] = a0 - a1 cos(2 pi n / N) + a2 cos(4 pi n / N) - ...
WINDOWS = {
    "rectangular": [1.0],
    "hann": [0.5, 0.5],
    "flattop": [0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368],
}


def samples(source):
    if "fixture" in source:
        return np.array(KINDS[source["fixture"]](source["count"]))
    if "csv" in source:
        lines = Path(source["csv"]).read_text().splitlines()
        rows = [line for line in lines if line and not line.startswith("#")]
        column = rows[0].split(",").index("value")
        return np.array([float(row.split(",")[column]) for row in rows[1:]])
    return np.array(two_tone())


def window(kind, length):
    n = np.arange(length)
    return sum((-1) ** k * a * np.cos(2 * np.pi * k * n / length) for k, a in enumerate(WINDOWS[kind]))


def spectrum(x, kind, period):
    count = len(x)
    length = min(count, MAX_FFT)
    fft_length = 1 << max(1, (length - 1).bit_length())
    if count <= MAX_FFT:
        starts = [0]
    else:
        segments = -(-(count - length) // (length // 2)) + 1
        starts = [s * (count - length) // (segments - 1) for s in range(segments)]
    w = window(kind, length)
    frames = np.stack([x[start : start + length] * w for start in starts])
    power = np.mean(np.abs(np.fft.rfft(frames, n=fft_length, axis=1)) ** 2, axis=0)
    amplitudes = np.sqrt(power) / w.sum()
    amplitudes[1:-1] *= 2
    frequencies = np.fft.rfftfreq(fft_length, d=1.0 if period is None else period)
    return frequencies, amplitudes, fft_length, len(starts), w


def main() -> int:
    request = json.loads(Path(sys.argv[1]).read_text())
    x = samples(request["samples"])[request["from"] : request["to"] + 1]
    frequencies, amplitudes, fft_length, segments, w = spectrum(x, request["window"], request["samplePeriod"])
    page_frequencies = np.array(request["page"]["frequencies"])
    page_amplitudes = np.array(request["page"]["amplitudes"])
    result = {"fftLength": fft_length, "segments": segments, "bins": len(amplitudes)}
    if page_amplitudes.shape == amplitudes.shape:
        result["amplitudeError"] = float(np.max(np.abs(page_amplitudes - amplitudes)) / np.max(amplitudes))
        result["frequencyError"] = float(np.max(np.abs(page_frequencies - frequencies)) / frequencies[-1])
        # White noise of variance s2 gives E[A_k^2] = 4 s2 sum(w^2) / sum(w)^2 between 0 Hz and the last bin.
        implied = np.mean(page_amplitudes[1:-1] ** 2) * w.sum() ** 2 / (4 * np.sum(w**2))
        result["varianceRatio"] = float(implied / np.var(x))
    peak = 1 + int(np.argmax(amplitudes[1:]))
    result["peak"] = {"index": peak, "frequency": float(frequencies[peak]), "amplitude": float(amplitudes[peak])}
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
