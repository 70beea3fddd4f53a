#include "TailLength.h"

#include "effects/EffectTempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr double fallDecibels = 100.0;
// The plate's and the hall's lengths are samples at this rate, whatever the rate they run at.
constexpr double referenceRate = 29761.0;
constexpr double settleSeconds = 0.5;

// A stage runs only above this amount (0..100), as in the engine.
bool isOn (float percent) noexcept { return percent * 0.01f > 0.0001f; }

int choiceIndex (float value) noexcept { return static_cast<int> (std::nearbyint (std::clamp (value, 0.0f, 2.0f))); }

double unit (float percent) noexcept { return std::clamp (static_cast<double> (percent) * 0.01, 0.0, 1.0); }

// Trips round a loop of this gain until its level has fallen 100 dB.
double tripsToFall (double gain) noexcept
{
    if (gain <= 0.0)
        return 0.0;
    return fallDecibels / (-20.0 * std::log10 (gain));
}

// An all-pass inside a loop holds some frequencies longer than its delay: its group delay
// peaks at delay * (1 + g) / (1 - g), and the loop's slowest modes decay at that pace.
double slowestAllPass (double delay, double gain) noexcept { return delay * (1.0 + gain) / (1.0 - gain); }

// Diffusers in series: each rings on after its input stops, falling by its gain per delay.
template <size_t n>
double diffuserSeconds (const std::array<double, n>& delays, const std::array<double, n>& gains) noexcept
{
    double seconds = 0.0;
    for (size_t i = 0; i < n; ++i)
        seconds += tripsToFall (gains[i]) * delays[i];
    return seconds;
}

double dubSeconds (const ThudmorTail::Settings& s) noexcept
{
    constexpr double beats[] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };
    const double control = s.delayTempo > 5.0f ? s.delayTempo * 0.05 : s.delayTempo;
    const auto division = static_cast<size_t> (std::nearbyint (std::clamp (control, 0.0, 5.0)));
    const double repeat = std::min (60.0 / ThudmorDsp::effectTempo (s.bpm) * beats[division], 4.0);

    // The small-signal gain of the saturating feedback; the filters in the loop only take away.
    const double loopGain = 0.92 * std::pow (unit (s.delayFeedback), 0.72) * 1.4 / std::tanh (1.4);
    if (loopGain >= 1.0)
        return std::numeric_limits<double>::infinity();

    // The first echo, then the repeats; the wow moves each by up to 0.35 ms.
    return (1.0 + tripsToFall (loopGain)) * (repeat + 0.001);
}

double delaySeconds (const ThudmorTail::Settings& s) noexcept
{
    switch (choiceIndex (s.delayType))
    {
        case 0:
            return dubSeconds (s);
        case 1:
            // One slap, 30 to 120 ms, moved by up to 2.12 ms.
            return (30.0 + 90.0 * unit (s.delayTempo) + 2.5) * 0.001;
        default:
        {
            // Twelve all-passes of gain 0.5 in series (all of them run whatever the depth).
            constexpr double base[] = { 0.009, 0.013, 0.019, 0.023, 0.031, 0.037, 0.043, 0.053, 0.061, 0.067, 0.073, 0.079 };
            const double scale = 0.3 + 2.2 * std::pow (unit (s.delayTempo), 1.15);
            double seconds = 0.0;
            for (const auto delay : base)
                seconds += tripsToFall (0.5) * (scale * delay + 0.00055);
            return seconds;
        }
    }
}

double plateSeconds (double space) noexcept
{
    const double decay = std::clamp (0.5 + 0.38 * space, 0.0, 0.88);
    // Once round the figure of eight passes both halves and the decay twice.
    const double left = 4453.0 + 3720.0 + slowestAllPass (672.0 + 8.0, 0.7) + slowestAllPass (1800.0, 0.5);
    const double right = 4217.0 + 3163.0 + slowestAllPass (908.0 + 8.0, 0.7) + slowestAllPass (2656.0, 0.5);
    const double tank = tripsToFall (decay) * 0.5 * (left + right) / referenceRate;
    const double diffusers = diffuserSeconds<4> ({ 142.0, 107.0, 379.0, 277.0 }, { 0.75, 0.75, 0.625, 0.625 }) / referenceRate;
    const double preDelayAndTaps = (4.0 + 21.0 * space) * 0.001 + 3627.0 / referenceRate;
    return tank + diffusers + preDelayAndTaps;
}

double roomSeconds (double space) noexcept
{
    // The largest taps the instance can draw, all in phase, fed back over the longest tap
    // (210 ms) plus what the two damping low-passes hold back (400 Hz at the darkest).
    const double loopGain = 0.42 * space * 1.8 * 0.6 * (0.75 + 0.5 + 0.32 + 0.18);
    const double loop = 0.210 + 2.0 / (2.0 * 3.141592653589793 * 400.0);
    return (1.0 + tripsToFall (loopGain)) * loop + 0.008;
}

double hallSeconds (double space) noexcept
{
    // The feedback matrix is orthogonal, so no mode falls slower than the decay per longest
    // line (6521 samples), plus the darkest damping's delay (300 Hz).
    const double decay = std::clamp (0.72 + 0.24499995 * space, 0.0, 0.965);
    const double loop = 6521.0 / referenceRate + 1.0 / (2.0 * 3.141592653589793 * 300.0);
    const double diffusers = diffuserSeconds<4> ({ 149.0, 211.0, 263.0, 337.0 }, { 0.72, 0.66, 0.61, 0.56 }) / referenceRate;
    return (1.0 + tripsToFall (decay)) * loop + diffusers + 0.018;
}

double reverbSeconds (const ThudmorTail::Settings& s) noexcept
{
    const double space = unit (s.reverbSpace);
    switch (choiceIndex (s.reverbType))
    {
        case 0:
            return plateSeconds (space);
        case 1:
            return roomSeconds (space);
        default:
            return hallSeconds (space);
    }
}
} // namespace

namespace ThudmorTail
{
double releaseSeconds (const Settings& settings) noexcept
{
    double tail = std::max (static_cast<double> (settings.envRelease), 0.005);

    if (settings.smear > 0.0f && tail < 2.0)
        tail = 2.0;
    if (settings.fog > 0.0f && tail < 8.0)
        tail = 8.0;

    return tail;
}

double effectSeconds (const Settings& settings) noexcept
{
    const bool delayOn = isOn (settings.delayAmount);
    const bool reverbOn = isOn (settings.reverbAmount);
    if (! delayOn && ! reverbOn)
        return 0.0;

    // What the voice and the output stage still let out after the release has ended (Drift's
    // moving delay, the high-pass and the DC blocker settling): about 0.1 s, measured.
    double seconds = settleSeconds;
    if (delayOn)
        seconds += delaySeconds (settings);
    if (reverbOn)
        seconds += reverbSeconds (settings);
    return seconds;
}

double totalSeconds (const Settings& settings) noexcept
{
    const double effects = effectSeconds (settings);
    if (std::isinf (effects))
        return effects;
    if (effects <= 0.0)
        return releaseSeconds (settings);
    return std::min (releaseSeconds (settings) + effects, maximumSeconds);
}
} // namespace ThudmorTail
