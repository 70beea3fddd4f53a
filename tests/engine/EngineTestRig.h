/*
 * Splits a render into blocks, hands each block the events that fall inside it and gathers the
 * main and dry outputs in one result. The engine and the sample position live on between renders,
 * so a later call continues the same sound and its events must be timed from the rig's start, not
 * from the call. Parameters are read again for each block, so a change made between renders acts
 * from the next one.
 */
#pragma once

// Drives a BassEngine with events at absolute sample positions and collects what it writes.

#include "BassEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace EngineTest
{
struct TimedEvent
{
    int64_t at;
    int type;
    int note;
    float velocity;
};

inline TimedEvent noteOn (int64_t at, int note, float velocity = 1.0f) { return { at, BassEngineMidiEvent::NoteOn, note, velocity }; }
inline TimedEvent noteOff (int64_t at, int note) { return { at, BassEngineMidiEvent::NoteOff, note, 0.0f }; }
inline TimedEvent allNotesOff (int64_t at) { return { at, BassEngineMidiEvent::AllNotesOff, -1, 0.0f }; }
inline TimedEvent allSoundOff (int64_t at) { return { at, BassEngineMidiEvent::AllSoundOff, -1, 0.0f }; }

// A neutral voice: saw at full velocity, no filter colour, no saturation, no effects.
inline BassEngineParameters plainPatch()
{
    BassEngineParameters p;
    p.oscWaveform = 2.0f;
    p.filterWet = 0.0f;
    p.saturationAmount = 0.0f;
    p.envAttack = 0.001f;
    p.envSustain = 1.0f;
    p.envRelease = 0.2f;
    return p;
}

struct Rendered
{
    std::vector<float> left, right, dryLeft, dryRight;
};

class Rig
{
public:
    explicit Rig (const BassEngineParameters& patch = plainPatch(), double sampleRate = 44100.0, int maximumBlockSize = 512)
        : parameters (patch), rate (sampleRate)
    {
        // The same fixed seed for each rig lets tests compare two rigs bit for bit.
        engine.setInstanceSeed (0x600du);
        engine.prepare (sampleRate, maximumBlockSize);
    }

    // Renders numSamples in blocks; afterSample (if given) runs after every sample, which forces
    // one-sample blocks so the engine's state can be read between samples.
    Rendered render (int64_t numSamples, const std::vector<TimedEvent>& events = {}, int blockSize = 256, const std::function<void (int64_t)>& afterSample = {})
    {
        if (afterSample)
            blockSize = 1;
        Rendered out;
        // Sized up front because the engine writes each block straight into these buffers through
        // pointers.
        for (auto* v : { &out.left, &out.right, &out.dryLeft, &out.dryRight })
            v->assign (static_cast<size_t> (numSamples), 0.0f);

        std::vector<BassEngineMidiEvent> blockEvents;
        for (int64_t done = 0; done < numSamples; done += blockSize)
        {
            const int n = static_cast<int> (std::min<int64_t> (blockSize, numSamples - done));
            blockEvents.clear();
            // Picks the events of this block and makes their times relative to it: with position
            // 48000, an event at 48300 lands in the block at done = 256 with offset 44. Events
            // outside the rendered span are dropped, and the list is not sorted, so the block gets
            // them in the order given.
            for (const auto& e : events)
                if (e.at - position >= done && e.at - position < done + n)
                    blockEvents.push_back ({ static_cast<int32_t> (e.at - position - done), e.type, e.note, e.velocity });
            const auto at = static_cast<size_t> (done);
            lastSums = engine.processBlock (out.left.data() + at, out.right.data() + at, out.dryLeft.data() + at, out.dryRight.data() + at, n, 2, parameters, blockEvents.data(), static_cast<int> (blockEvents.size()), 120.0);
            if (afterSample)
                afterSample (position + done);
        }
        // Moved on only after the loop, since the event offsets above are counted from the start
        // of the render.
        position += numSamples;
        return out;
    }

    BassEngine engine;
    BassEngineParameters parameters;
    double rate;
    int64_t position = 0; // absolute sample position of the next render
    // Holds the sums of the latest block only; each block overwrites them.
    BassEngine::OutputSums lastSums;
};

// Here a to of 0 is an empty range, unlike the peak in EffectTestSignals, where 0 means the end.
inline float peak (const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < v.size(); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

// Exact test without tolerance; negative zero passes, and so does an empty range.
inline bool allZero (const std::vector<float>& v, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < v.size(); ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}

// Equal temperament from note 69 at 440 Hz: note 57 is twelve semitones lower and gives 220 Hz.
inline float noteHz (int note) { return 440.0f * std::exp2 ((static_cast<float> (note) - 69.0f) / 12.0f); }
} // namespace EngineTest
