#pragma once

// How long the plug-in goes on sounding after its last note, which hosts ask for to know how
// far past the last note a bounce, freeze or render-in-place must run. Worked out from the
// settings alone: nothing is rendered.
namespace ThudmorTail
{
// The plain parameter values the tail depends on, and the tempo the delay follows.
struct Settings
{
    float envRelease = 0.2f;
    float smear = 0.0f;
    float fog = 0.0f;
    float delayType = 0.0f;
    float delayTempo = 1.0f;
    float delayFeedback = 35.0f;
    float delayAmount = 0.0f;
    float reverbType = 0.0f;
    float reverbSpace = 0.0f;
    float reverbAmount = 0.0f;
    double bpm = 120.0;
};

// The longest finite tail reported: a delay or reverb that takes longer to fall 100 dB is
// cut there. A delay whose repeats never die away reports an infinite tail instead.
constexpr double maximumSeconds = 120.0;

// The voice's release, with the fixed allowances for Smear (2 s) and Fog (8 s).
double releaseSeconds (const Settings& settings) noexcept;

// What the delay and the reverb that are switched on add after that: the time their output
// takes to fall 100 dB once their input has stopped, taking each loop at its slowest (largest
// gain, longest path). Infinite when the delay's small-signal loop gain reaches 1.
double effectSeconds (const Settings& settings) noexcept;

// releaseSeconds plus effectSeconds, at most maximumSeconds; infinite stays infinite. With the
// delay and the reverb off it is releaseSeconds exactly.
double totalSeconds (const Settings& settings) noexcept;
} // namespace ThudmorTail
