#!/usr/bin/env python3
"""Writes the factory bank (presets/Factory/<Folder>/<Name>.thudmor) from the table in bank.py and
the audition phrases (tests/data/phrases/*.mid); with --audition RENDERER it also renders every
preset on its phrase and prints the club translation reading, the peak and the clipped samples.

    tools/factory/generate.py                         # write the files
    tools/factory/generate.py --audition build/thudmor-render [--table]
    tools/factory/generate.py --fit-levels build/tests/thudmor_tests   # refit levels.py, rewrite
"""

import argparse
import importlib
import array
import os
import re
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bank  # noqa: E402
import midi  # noqa: E402
from params import INIT_PATCH, PARAMETERS  # noqa: E402

try:
    from levels import LEVELS  # noqa: E402
except ImportError:
    LEVELS = {}

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FACTORY = os.path.join(ROOT, "presets", "Factory")
PHRASE_DIR = os.path.join(ROOT, "tests", "data", "phrases")
# Every preset of a folder is auditioned in the folder's register.
FOLDER_REGISTER = {"Pluck": "mid", "Keys and Leads": "high"}
DEFAULT_LEVEL = 0.55
STAMP = "2026-12-24T12:00:00.000Z"


def register_of(folder):
    return FOLDER_REGISTER.get(folder, "low")


def patch_values(overrides, key=None):
    values = {pid: default for pid, _, _, default, _ in PARAMETERS}
    values.update(INIT_PATCH)
    # Factory presets leave the limiter headroom; a preset may still set its own level.
    values["master_volume"] = DEFAULT_LEVEL
    if key in LEVELS:
        values["master_volume"] = LEVELS[key]
    for alias, value in overrides.items():
        values[bank.ALIASES[alias]] = value
    values["filter_character"] = values["filter_type"]
    for pid, low, high, _, is_choice in PARAMETERS:
        value = values[pid]
        if not low <= value <= high:
            raise SystemExit(f"{pid} = {value} is outside {low}..{high}")
        if is_choice and value != int(value):
            raise SystemExit(f"{pid} = {value} is not a whole number")
    return values


def format_value(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def preset_text(folder, comment, values):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<PARAMETERS>"]
    for pid, *_ in PARAMETERS:
        lines.append(f'  <PARAM id="{pid}" value="{format_value(values[pid])}"/>')
    lines.append(f'  <METADATA created="{STAMP}" updated="{STAMP}" creator="Thudmor"'
                 f' style={quoteattr(folder)} comments={quoteattr(comment)}/>')
    lines.append("</PARAMETERS>")
    return "\r\n".join(lines) + "\r\n"


def preset_path(folder, name):
    return os.path.join(FACTORY, folder, name + ".thudmor")


def write_files():
    names = set()
    for folder, name, _, comment, overrides in bank.BANK:
        if (folder, name) in names:
            raise SystemExit(f"{folder}/{name} appears twice")
        names.add((folder, name))
        os.makedirs(os.path.join(FACTORY, folder), exist_ok=True)
        with open(preset_path(folder, name), "w", encoding="utf-8", newline="") as f:
            f.write(preset_text(folder, comment, patch_values(overrides, f"{folder}/{name}")))

    # Files of presets no longer in the table would otherwise linger in the bank.
    for folder in os.listdir(FACTORY):
        for file in os.listdir(os.path.join(FACTORY, folder)):
            if (folder, file[: -len(".thudmor")]) not in names:
                os.remove(os.path.join(FACTORY, folder, file))

    os.makedirs(PHRASE_DIR, exist_ok=True)
    for register, notes in midi.PHRASES.items():
        midi.write_phrase(os.path.join(PHRASE_DIR, register + ".mid"), notes)


def clipped_samples(wav_path):
    """Samples at or above full scale in a 32-bit float WAV."""
    with open(wav_path, "rb") as f:
        data = f.read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], int.from_bytes(data[position + 4:position + 8], "little")
        if chunk == b"data":
            samples = array.array("f")
            samples.frombytes(data[position + 8:position + 8 + size])
            return sum(1 for s in samples if abs(s) >= 0.999)
        position += 8 + size + (size & 1)
    raise SystemExit(f"no data in {wav_path}")


def render_preset(renderer, folder, preset_file, scratch):
    """The club translation scores (five and the overall), the peak and the clipped samples."""
    phrase = os.path.join(PHRASE_DIR, register_of(folder) + ".mid")
    wav = os.path.join(scratch, "out.wav")
    env = dict(os.environ, XDG_DATA_HOME=scratch, HOME=scratch)
    out = subprocess.run([renderer, phrase, "--preset", preset_file, "--seed", "1",
                          "--float", "--analyse", "--out", wav],
                         check=True, capture_output=True, text=True, env=env).stdout
    scores = [float(v) for v in re.findall(r"  \S.*?\s+(\d\.\d+)$", out, re.M)]
    peak = float(re.search(r"peak (\S+)", out).group(1))
    return scores, peak, clipped_samples(wav)


def fit_levels(tests):
    """Runs the bank test's level fit and keeps its result in levels.py: per preset, the loudest
    master volume in steps of 0.025 from 0.7 down at which the audition phrase and the
    benchmark's bass line at velocity 127 peak at or below -1 dBFS and -0.5 dBTP and the club
    translation reading stays GOOD. `tests` is thudmor_tests built from the bank as written now
    (its presets' other values are what the fit plays)."""
    out = subprocess.run([tests, "--gtest_filter=FactoryBankSound.DISABLED_FitTheLevels",
                          "--gtest_also_run_disabled_tests"], check=True, capture_output=True, text=True).stdout
    fitted = {}
    for verdict, level, key in re.findall(r"^(LEVEL|NO FIT) (\S+) (.+)$", out, re.M):
        if verdict != "LEVEL":
            raise SystemExit(f"no master volume leaves {key} its headroom and a GOOD reading")
        fitted[key] = float(level)
    keys = [f"{folder}/{name}" for folder, name, *_ in bank.BANK]
    missing = [key for key in keys if key not in fitted]
    if missing:
        raise SystemExit(f"the fit gave no level for {', '.join(missing)} (rebuild {tests} after writing the bank)")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "levels.py"), "w") as f:
        f.write('"""Master volume per preset, fitted by generate.py --fit-levels."""\n\nLEVELS = {\n')
        for key in keys:
            f.write(f"    {key!r}: {fitted[key]},\n")
        f.write("}\n")
    for key in keys:
        print(f"{fitted[key]:.3f} {key}")


def audition(renderer, as_table):
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for folder, name, _, _, _ in bank.BANK:
            scores, peak, clips = render_preset(renderer, folder, preset_path(folder, name), scratch)
            rows.append((folder, name, scores, peak, clips))

    if as_table:
        print("| Folder | Preset | Sub mono | Phase | Density | Low-mid | Small speakers | Overall | Peak |")
        print("|---|---|---|---|---|---|---|---|---|")
        for folder, name, scores, peak, _ in rows:
            print(f"| {folder} | {name} | " + " | ".join(f"{s:.2f}" for s in scores[:5])
                  + f" | **{scores[5]:.3f}** | {peak:.2f} |")
    else:
        for folder, name, scores, peak, clips in rows:
            mark = "GOOD" if scores[5] >= 0.74 else "----"
            print(f"{mark} {scores[5]:.3f}  " + " ".join(f"{s:.2f}" for s in scores[:5])
                  + f"  peak {peak:.3f} clips {clips:5d}  {folder}/{name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--audition", metavar="RENDERER", help="thudmor-render to audition the bank with")
    parser.add_argument("--fit-levels", metavar="THUDMOR_TESTS",
                        help="fit every preset's master volume with the bank test program (about two minutes)")
    parser.add_argument("--table", action="store_true", help="print the audition as a Markdown table")
    arguments = parser.parse_args()
    if arguments.fit_levels:
        fit_levels(arguments.fit_levels)
        LEVELS.clear()
        LEVELS.update(importlib.reload(importlib.import_module("levels")).LEVELS)
    write_files()
    if arguments.audition:
        audition(arguments.audition, arguments.table)


if __name__ == "__main__":
    main()
