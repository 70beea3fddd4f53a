#pragma once

// Hall reverb: fourth-order Linkwitz-Riley crossovers at 200 Hz and 800 Hz drop the lows and
// split the rest into a middle and an upper band; each band's mono sum feeds its own
// eight-line feedback delay network (Hadamard mix, damped lines, all-pass input diffusion),
// and the two stereo outputs are mixed back with the upper band louder.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <array>

namespace ThudmorDsp
{
class HallReverb
{
public:
    class FdnTank
    {
    public:
        static constexpr int numLines = 8;
        static constexpr int numDiffusers = 4;

        // Allocates.
        void prepare (double sampleRate);
        void reset() noexcept;

        // One mono sample in, one stereo pair out.
        void process (float input, float inputGain, float decay, float cutoffHz, float& tankLeft, float& tankRight) noexcept;

        // The same for numSamples samples in a row.
        void processBlock (const float* input,
                           int numSamples,
                           float inputGain,
                           float decay,
                           float cutoffHz,
                           float* tankLeft,
                           float* tankRight) noexcept;

        static constexpr int maxChunk = 64;

    private:
        static constexpr int numTaps = 12;

        void processChunk (const float* input, int numSamples, float inputGain, float gain, float* tankLeft, float* tankRight) noexcept;

        template <typename T>
        void mixStep (int n, const T* lp, T x, T gain) noexcept;

        // One input diffuser over numSamples samples of u in place: in one run when none of the
        // samples it reads is written meanwhile, else sample by sample (the same values).

        static void allpassRun (DelayLine& line, DelayLine::SplitDelay delay, float gain, float* u, int numSamples) noexcept;

        double sampleRate = 44100.0;
        float scale = 1.0f;
        DelayLine preDelay;
        float preDelaySamples = 1.0f;
        DelayLine::SplitDelay preDelaySplit{ 1, 0.0f };
        std::array<DelayLine, numDiffusers> diffusers;
        std::array<float, numDiffusers> diffuserLengths{};
        std::array<DelayLine::SplitDelay, numDiffusers> diffuserSplits{};
        std::array<DelayLine, numLines> lines;
        std::array<float, numLines> lineLengths{};
        std::array<DelayLine::SplitDelay, numLines> lineSplits{};
        std::array<float, numLines> damping{};
        std::array<float, numTaps> tapDelays{};
        std::array<DelayLine::SplitDelay, numTaps> tapSplits{};
        // Samples per chunk for which every network read and tap lies in samples written before
        // the chunk (or, for taps, not overwritten within it), so the chunk can be run line by
        // line in passes with exactly the sample-by-sample results.
        int chunkLength = 1;
        float cachedCutoff = -1.0f;
        float cachedDampingCoefficient = 1.0f;

        std::array<std::array<float, maxChunk>, numLines> damped{};
        std::array<std::array<float, maxChunk>, numTaps> taps{};
        std::array<float, maxChunk> diffused{};
    };

    class StereoBandSplitter
    {
    public:
        struct Bands
        {
            float middleLeft, upperLeft, middleRight, upperRight;
        };

        void prepare (double sampleRate) noexcept;
        void reset() noexcept;
        // The sections run in pairs; each lane gives what its section's processSample would.
        // Inlined into the hall's sample loop, which then keeps the pairs' state in registers.
#if defined(__GNUC__)
        __attribute__ ((always_inline))
#endif
        Bands
        process (float left, float right) noexcept
        {
            const Double2 lowCut = lowCutSecond.process (lowCutFirst.process (Double2::of (left, right)));
            const Double2 bandsLeft = leftSecond.process (leftFirst.process (firstTwice (lowCut)));
            const Double2 bandsRight = rightSecond.process (rightFirst.process (secondTwice (lowCut)));
            return { static_cast<float> (bandsLeft.first()), static_cast<float> (bandsLeft.second()), static_cast<float> (bandsRight.first()), static_cast<float> (bandsRight.second()) };
        }

    private:
        // Two identical Butterworth sections in series make one Linkwitz-Riley filter.
        struct LinkwitzRiley
        {
            Biquad first, second;
            float process (float x) noexcept { return second.processSample (first.processSample (x)); }
        };

        LinkwitzRiley lowCutLeft, lowCutRight;
        LinkwitzRiley middleLeft, upperLeft, middleRight, upperRight;

        // Two of the sections above side by side in double lanes (the sections keep the
        // designs; the running state lives here), each lane's output rounded to float as the
        // section's would be.
        struct SectionPair
        {
            BiquadSection<Double2> lanes;
            void design (const Biquad& lane0, const Biquad& lane1) noexcept;
            void clear() noexcept { lanes.x1 = lanes.x2 = lanes.y1 = lanes.y2 = Double2::zero(); }
            Double2 process (Double2 x) noexcept { return widenLow (narrow (lanes.process (x))); }
        };
        // Left and right low cuts; the left middle and upper bands; the right ones.
        SectionPair lowCutFirst, lowCutSecond, leftFirst, leftSecond, rightFirst, rightSecond;
    };

    struct TankOutputs
    {
        float aLeft, aRight, bLeft, bRight;
    };

    // Allocates. process calls it too, once, when the engine's rate has moved by more than 1 Hz.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the hall to both channels in place. engineSampleRate is the rate the engine runs at
    // now; the controls are the raw 0..100 values of reverb_amount, reverb_space and reverb_damp.
    void process (float* left,
                  float* right,
                  int numSamples,
                  double engineSampleRate,
                  float amountControl,
                  float spaceControl,
                  float dampControl) noexcept;

    // The smoothed outputs of tank A (middle band) and tank B (upper band) after the last sample.
    TankOutputs getSmoothedTankOutputs() const noexcept { return { smoothALeft, smoothARight, smoothBLeft, smoothBRight }; }

    // 0 until the first prepare.
    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 0.0;
    FdnTank tankA, tankB;
    StereoBandSplitter splitter;
    float smoothALeft = 0.0f, smoothARight = 0.0f, smoothBLeft = 0.0f, smoothBRight = 0.0f;
};
} // namespace ThudmorDsp
