#!/usr/bin/env python3
"""Compares Ardour's export with thudmor-render's WAV of the same MIDI and checks the held note.

    check_export.py EXPORT.wav RENDER.wav LATENCY NOTE_HZ HELD_FROM HELD_TO

Both are 32-bit float stereo WAVs at 48 kHz. The export is aligned to the session's timeline
(Ardour compensates the plug-in's latency); the renderer's output is not, so the export should
match the render read LATENCY samples later. Prints the figures; exits 1 on any failure.
"""

import array
import math
import sys

RATE = 48000
# Not bit for bit: here the oscillators in Ardour sit a fraction of a sample away from the
# renderer's, which shows at the saw's resets. Anything else (a wrong patch, a lost or doubled
# note, a latency off by one sample) is far louder than this.
MAX_DIFFERENCE = 0.05         # -26 dBFS at any sample
MAX_RELATIVE_DIFFERENCE_DB = -40.0  # difference RMS against the export's RMS


def load(path):
    data = open(path, "rb").read()
    position = 12
    while position + 8 <= len(data):
        size = int.from_bytes(data[position + 4:position + 8], "little")
        if data[position:position + 4] == b"data":
            samples = array.array("f")
            samples.frombytes(data[position + 8:position + 8 + size])
            return samples[0::2], samples[1::2]
        position += 8 + size + (size & 1)
    raise SystemExit(f"no audio in {path}")


def best_lag(exported, rendered, search):
    def error(lag):
        return sum((exported[t] - rendered[t + lag]) ** 2 for t in range(search, RATE, 5) if t + lag < len(rendered))
    return min(range(-search, search + 1), key=error)


def power_at(signal, hz, start, end):
    """Goertzel power of a Hann-windowed stretch."""
    n = end - start
    coefficient = 2.0 * math.cos(2.0 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for i in range(n):
        window = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))
        s0 = signal[start + i] * window + coefficient * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2


def main():
    export_path, render_path = sys.argv[1:3]
    latency, note_hz, held_from, held_to = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
    (export_left, export_right), (render_left, render_right) = load(export_path), load(render_path)
    failures = []

    lag = best_lag(export_left, render_left, 300)
    print(f"export matches the render {lag} samples later (the plug-in reports {latency})")
    if lag != latency:
        failures.append(f"latency compensation is {lag} samples, not {latency}")

    length = min(len(export_left), len(render_left) - lag)
    difference = max(max(abs(export_left[t] - render_left[t + lag]), abs(export_right[t] - render_right[t + lag]))
                     for t in range(max(0, -lag), length))
    peak = max(abs(s) for s in export_left[:length])
    span = range(max(0, -lag), length)
    signal_power = sum(export_left[t] ** 2 for t in span)
    difference_power = sum((export_left[t] - render_left[t + lag]) ** 2 for t in span)
    relative_db = 10 * math.log10(max(difference_power, 1e-30) / max(signal_power, 1e-30))
    print(f"largest difference {difference:.6f} ({20 * math.log10(max(difference, 1e-12)):.1f} dBFS), "
          f"difference RMS {relative_db:.1f} dB below the export's, export peak {peak:.3f}")
    if peak < 0.05:
        failures.append("the export is silent")
    if difference > MAX_DIFFERENCE or relative_db > MAX_RELATIVE_DIFFERENCE_DB:
        failures.append(f"the export differs from the render by {difference:.4f} ({relative_db:.1f} dB)")

    start, end = int(held_from * RATE), int(held_to * RATE)
    for harmonic in (1, 2):
        on = power_at(export_left, harmonic * note_hz, start, end)
        off = max(power_at(export_left, harmonic * note_hz * 2 ** (step / 12), start, end) for step in (-1, 1))
        ratio = 10 * math.log10(on / max(off, 1e-30))
        print(f"held note: harmonic {harmonic} at {harmonic * note_hz:.1f} Hz stands {ratio:.1f} dB above its semitone neighbours")
        if ratio < 10:
            failures.append(f"the held note is not at {note_hz} Hz (harmonic {harmonic}: {ratio:.1f} dB)")

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
