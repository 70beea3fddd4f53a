#pragma once

// The editor's shared palette and the texts its knobs show under their values.

#include <juce_graphics/juce_graphics.h>

namespace ThudmorEditorStyle
{
// Palette (ARGB). Section colours tint the knobs, envelopes and headers of their panel.
inline const juce::Colour colBg{ 0xFF0A0A0Cu };         // window background
inline const juce::Colour colPanel{ 0xFF18181Du };      // section panel fill
inline const juce::Colour colPanel2{ 0xFF202026u };     // meter strip, tooltip, meter panels
inline const juce::Colour colLine{ 0x0FFFFFFFu };       // hairlines and outlines
inline const juce::Colour colText{ 0xFFE8E8ECu };       // main text
inline const juce::Colour colTextDim{ 0xFF6A6A72u };    // names, headers
inline const juce::Colour colTextMute{ 0xFF404048u };   // muted text, unlit segments
inline const juce::Colour colOsc{ 0xFFFF6A2Au };        // oscillator, sub and noise
inline const juce::Colour colFilter{ 0xFF00D4FFu };     // filter
inline const juce::Colour colFilterDim{ 0xFF008AA6u };  // filter decay slope knob
inline const juce::Colour colAmp{ 0xFFB388FFu };        // amp envelope
inline const juce::Colour colAmpDim{ 0xFF7658B8u };     // amp decay slope knob
inline const juce::Colour colSat{ 0xFFFFD23Fu };        // saturation
inline const juce::Colour colMaster{ 0xFFFF3B6Bu };     // master
inline const juce::Colour colPlayground{ 0xFF42F59Bu }; // playground
inline const juce::Colour colWobCutoff{ 0xFF1F8F5Du };  // wob cutoff knob
inline const juce::Colour colDelay{ 0xFF5F9BFFu };      // delay
inline const juce::Colour colReverb{ 0xFFC87DFFu };     // reverb

// A colour with its alpha byte replaced, the RGB bytes kept.
inline juce::Colour withAlphaByte (juce::Colour colour, juce::uint8 alpha) noexcept
{
    return juce::Colour ((colour.getARGB() & 0x00FFFFFFu) | (static_cast<juce::uint32> (alpha) << 24));
}

// The maker's web page, opened from the wordmark in the top bar.
inline constexpr const char* brandUrl = "https://thudmor.example";

// Value formatters: each takes a parameter's plain value and returns the knob's value text.
// A value no parameter can hold still gives a short text: NaN is formatted as the value 0 (so
// formatHz gives "0 Hz", not the bottom of the cutoff's range: a bad value looks wrong rather
// than plausible), and infinities as plus or minus a billion (the label formatters take their
// first or last label).
juce::String formatPct (float value);
juce::String formatGlide (float value);
juce::String formatHz (float value);
juce::String formatMs (float value);
juce::String formatDangerWidth (float value);
juce::String formatPlaygroundAmount (float value);
juce::String formatWobFrequency (float value);
juce::String formatMouthChoice (float value);
juce::String formatDelayTempo (float value);
juce::String formatDelayPercent (float value);
juce::String formatDelaySlapTime (float value);
juce::String formatWobFrequencyMs (float value);

// What a knob stores: one of the formatters above, or any function of the same shape.
using ValueFormatter = std::function<juce::String (float)>;
} // namespace ThudmorEditorStyle
