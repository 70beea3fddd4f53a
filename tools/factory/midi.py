"""Writes the small Standard MIDI Files the factory bank is auditioned with."""

import struct

TICKS_PER_BEAT = 480
TEMPO_US_PER_BEAT = 500000  # 120 bpm


def _variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_phrase(path, notes):
    """notes: (start beat, length in beats, MIDI note, velocity), on channel 1."""
    events = []
    for start, length, note, velocity in notes:
        events.append((round(start * TICKS_PER_BEAT), 1, note, velocity))
        events.append((round((start + length) * TICKS_PER_BEAT), 0, note, 0))
    events.sort(key=lambda e: (e[0], e[1]))  # note-offs before note-ons at the same tick

    track = bytearray()
    track += b"\x00\xff\x51\x03" + TEMPO_US_PER_BEAT.to_bytes(3, "big")
    now = 0
    for tick, is_on, note, velocity in events:
        track += _variable_length(tick - now)
        track += bytes([0x90 if is_on else 0x80, note, velocity if is_on else 0])
        now = tick
    track += b"\x00\xff\x2f\x00"

    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def _line(pattern, step, gate, velocity=100):
    """pattern: notes per step (None is a rest); each step lasts `step` beats, held for gate.
    The last note is held for two beats."""
    notes = []
    for index, note in enumerate(pattern):
        if note is not None:
            notes.append((index * step, step * gate, note, velocity))
    start, _, note, velocity = notes[-1]
    notes[-1] = (start, 2.0, note, velocity)
    return notes


# Four bars at 120 bpm (8 s) in eighths ending on a held note, in three registers: low (E1 to A2)
# for basses, mid an octave up for plucks and keys, high for leads.
PHRASES = {
    "low": _line([28, 28, 40, 28, 31, 33, 35, 28] * 2 + [33, 33, 45, 33, 31, 31, 43, 31, 28, None, 28, 40, 35, 33, 31, 28], 0.5, 0.85),
    "mid": _line([40, 40, 52, 40, 43, 45, 47, 40] * 2 + [45, 45, 57, 45, 43, 43, 55, 43, 40, None, 40, 52, 47, 45, 43, 40], 0.5, 0.85),
    "high": _line([52, 55, 57, 59, 57, 55, 52, 50] * 2 + [57, 59, 60, 64, 62, 60, 59, 55, 52, None, 52, 64, 59, 57, 55, 52], 0.5, 0.85),
}
