#!/usr/bin/env python3
"""Puts a MIDI region into an Ardour 7 session file (Ardour's Lua cannot import MIDI headlessly):
copies the Standard MIDI File into the session's midifiles folder, adds a Source, a whole-file
Region and the same region in the track's playlist, connects the track to the master bus (a
headless session leaves it unconnected) and sets the session range, which is what an export covers.

    add_region.py SESSION_DIR SESSION_NAME TRACK MIDI_FILE REGION_BEATS RANGE_SECONDS
"""

import os
import shutil
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second
BEAT_TICKS = 1920       # Ardour's ticks per beat


def main():
    session_dir, name, playlist_name, midi_file, region_beats, range_seconds = sys.argv[1:7]
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()

    next_id = int(root.get("id-counter"))
    source_id, whole_id, region_id, location_id = (str(next_id + i) for i in range(4))
    root.set("id-counter", str(next_id + 4))

    file_name = "bass.mid"
    # The interchange folder is named after the session's folder.
    interchange = os.path.join(session_dir, "interchange", os.path.basename(os.path.abspath(session_dir)))
    shutil.copyfile(midi_file, os.path.join(interchange, "midifiles", file_name))

    ET.SubElement(root.find("Sources"), "Source", {
        "name": file_name, "type": "midi", "flags": "", "id": source_id, "origin": "", "natural-position": "a0"})

    # A length is a distance at a position.
    length = "b%d@a0" % (float(region_beats) * BEAT_TICKS)
    region = {
        "name": "bass", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": "1", "import": "0", "external": "0", "sync-marked": "0",
        "left-of-split": "0", "right-of-split": "0", "hidden": "0", "position-locked": "0",
        "valid-transients": "0", "start": "b0", "length": length, "position": "a0",
        "sync-position": "b0", "stretch": "1", "shift": "1", "layering-index": "0",
        "first-edit": "nothing",
        "layer": "0", "type": "midi", "source-0": source_id, "master-source-0": source_id,
    }
    ET.SubElement(root.find("Regions"), "Region", dict(region, id=whole_id))

    playlist = next(p for p in root.find("Playlists") if p.get("name") == playlist_name)
    ET.SubElement(playlist, "Region", dict(region, id=region_id, **{"whole-file": "0"}))

    end = "a%d" % round(float(range_seconds) * SUPERCLOCK)
    ET.SubElement(root.find("Locations"), "Location", {
        "id": location_id, "name": "session", "start": "a0", "end": end,
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    for port in root.iter("Port"):
        port_name, channel = port.get("name", ""), port.get("name", "")[-1:]
        if port_name in (f"{playlist_name}/audio_out 1", f"{playlist_name}/audio_out 2"):
            ET.SubElement(port, "Connection", {"other": "Master/audio_in " + channel})
        elif port_name in ("Master/audio_in 1", "Master/audio_in 2"):
            ET.SubElement(port, "Connection", {"other": f"{playlist_name}/audio_out " + channel})

    tree.write(path, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
