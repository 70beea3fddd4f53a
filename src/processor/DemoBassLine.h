#pragma once

// The built-in demo: two bars of eighth notes at 120 bpm around E1. The renderer plays it when
// given no MIDI file; the snapshot program and the display tests play it so the meters have
// something real to show.

#include <juce_audio_basics/juce_audio_basics.h>

class ThudmorAudioProcessor;

namespace ThudmorDemo
{
juce::MidiMessageSequence makeDemoBassLine();

// Prepares the processor for a stereo bus and plays the first `seconds` of the line through it in
// blocks, as a host would; notes sounding at the end are left sounding.
void playDemoBassLine (ThudmorAudioProcessor& processor, double sampleRate, int blockSize, double seconds);
} // namespace ThudmorDemo
