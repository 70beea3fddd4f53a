#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "displays/CoveredLayerCache.h"
#include "displays/DisplayClock.h"
#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "editor/AdsrEnvEditorComponent.h"
#include "editor/KnobWithLabelComponent.h"
#include "editor/RotaryLookAndFeel.h"
#include "editor/Selectors.h"
#include "editor/ThudmorEditorStyle.h"
#include "editor/TooltipLookAndFeel.h"
#include "topbar/TopBarComponent.h"

#include <array>
#include <memory>
#include <tuple>
#include <vector>

class ThudmorAudioProcessor;

// The instrument's window: ten section panels laid out in one fixed space 1120 units wide,
// scaled uniformly to the window width. Every control is attached to a parameter, so the editor
// holds no synth state and the host may open and close it at any time.
class ThudmorAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int baseWidth = 1120;
    static constexpr int expandedBaseHeight = 829;
    static constexpr int collapsedBaseHeight = 659;

    // The knobs' looks, one accent colour each.
    enum class Look
    {
        osc,
        filter,
        filterSlope,
        amp,
        ampSlope,
        saturation,
        master,
        playground,
        wobCutoff,
        delay,
        reverb,
        count
    };

    explicit ThudmorAudioProcessorEditor (ThudmorAudioProcessor&);
    ~ThudmorAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    static void paintPanel (juce::Graphics&, juce::Rectangle<int> bounds, juce::Colour accent);
    static void paintSectionHeader (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& title, juce::Colour accent);

    void updateSubOctaveLabel (float octave);
    void updateWobFrequencyControl();
    void updateDelayControlLabels (int type);

    // The one way the scope overlay is shown or hidden; keeps the SCOPE button in step.
    void setScopeShown (bool shouldBeShown);
    bool isScopeShown() const;
    // Every pointer move over the editor or its children: the tooltip window is made if need be.
    void pointerMoved();
    // The tooltip window goes when the pointer has rested this long and shows no tip.
    static constexpr juce::uint32 tooltipRestMs = 2000;
    void dropRestingTooltipWindow (juce::uint32 nowMs);
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

    // What the scope calls when the user closes it by its own means.
    void scopeClosedByItself();

    // One tick of the displays' clocks without waiting for the screen: the meters and the top
    // bar's light, and the scope when it is open.
    void tickDisplays();

    // The top bar calls this when one of its dialogs opens (true) or closes (false) over the
    // editor: no resizing while a dialog is open.
    void modalDialogChanged (bool dialogIsOpen);

    bool isMeterExpanded() const noexcept { return meterExpanded; }
    float getUiScale() const noexcept { return uiScale; }
    int getBaseHeight() const noexcept { return meterExpanded ? expandedBaseHeight : collapsedBaseHeight; }
    bool isWobFrequencyInMs() const noexcept { return wobUsesMs; }
    bool hasWobFrequencyAttachment() const noexcept { return wobSyncAttachment != nullptr || wobMsAttachment != nullptr; }
    const juce::AudioProcessorValueTreeState::SliderAttachment* getWobFrequencyAttachment() const noexcept
    {
        return wobUsesMs ? wobMsAttachment.get() : wobSyncAttachment.get();
    }

    // The knob bound to a parameter (the WOB FRQ knob under both of its parameters), or null.
    KnobWithLabelComponent* getKnob (const juce::String& parameterId) const;

    static const juce::Rectangle<int> meterStripBounds;
    static const juce::Rectangle<int> clubMeterBounds;

private:
    void meterClockTicked();
    void tickMeters();
    // The window's own picture beneath its children: panels, headers, the meter strip.
    void paintBackground (juce::Graphics&) const;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    bool isInMeterStrip (juce::Point<float> windowPosition) const;
    void setMeterStripHovered (bool);
    void applySizeConstraints();
    void toggleMeterExpanded();
    void toggleWobFrequencyMode();
    void loadDelayTypeValues (int type);
    void updateEnvAmountLabel();
    void layOutChild (juce::Component&, juce::Rectangle<int> baseBounds);

    ThudmorAudioProcessor& thudmorProcessor;
    juce::AudioProcessorValueTreeState& tree;

    bool meterExpanded = true;
    float uiScale = 1.0f;
    bool wobUsesMs = false;
    bool dialogOpen = false;
    bool meterStripHovered = false;

    // Look-and-feels come first so they are destroyed last, after every component using them.
    std::array<std::unique_ptr<RotaryLookAndFeel>, static_cast<size_t> (Look::count)> looks;
    TooltipLookAndFeel tooltipLook;
    // The tooltip window polls the pointer on two timers of the framework's while it exists, so
    // it exists only while the pointer moves over the editor and for a while after.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::uint32 lastPointerMoveMs = 0;
    struct PointerWatch : public juce::MouseListener
    {
        std::function<void()> moved;
        void mouseEnter (const juce::MouseEvent&) override { moved(); }
        void mouseMove (const juce::MouseEvent&) override { moved(); }
        void mouseDrag (const juce::MouseEvent&) override { moved(); }
    } pointerWatch;

    std::vector<std::unique_ptr<KnobWithLabelComponent>> knobs;
    KnobWithLabelComponent* octaveKnob = nullptr;
    KnobWithLabelComponent* wobFrequencyKnob = nullptr;
    KnobWithLabelComponent* delayTimeKnob = nullptr;
    KnobWithLabelComponent* delayFeedbackKnob = nullptr;

    juce::Slider envAmountSlider;
    juce::Label envAmountLabel;

    // Its dialogs cover the editor; while one is open the window keeps its size.
    TopBarComponent topBar{ thudmorProcessor, [this] (bool dialogIsOpen)
                            { modalDialogChanged (dialogIsOpen); } };

    AdsrEnvEditorComponent filterEnvEditor;
    juce::Slider filterDecaySlopeKnob;
    AdsrEnvEditorComponent ampEnvEditor;
    juce::Slider ampDecaySlopeKnob;
    juce::Slider wobCutoffKnob;
    WaveformSelectorComponent waveformSelector;
    TypeSelectorComponent filterTypeSelector;
    TypeSelectorComponent delayTypeSelector;
    TypeSelectorComponent reverbTypeSelector;

    // The level meter, the club translation meter and the scope overlay.
    VuMeterComponent vuMeterArea{ thudmorProcessor };
    ClubTranslationMeterComponent clubMeterArea{ thudmorProcessor };
    juce::TextButton scopeButton{ "SCOPE" };
    WaveformScopeComponent scopeArea{ thudmorProcessor };
    // While the scope is open, what lies under it is painted from a picture.
    CoveredLayerCache coveredLayer{ *this, scopeArea };
    juce::Image background;
    std::tuple<int, int, float, bool, bool> backgroundKey;

    // One clock for the level meter, the club translation meter and the top bar's MIDI light:
    // their repaints land in one frame, and the thread wakes once for the three.
    // The meters' and the top bar's tick, on the window's refresh.
    DisplayClock meterClock{ *this, [this]
                             { meterClockTicked(); } };
    bool metersDue = false;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> wobSyncAttachment, wobMsAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThudmorAudioProcessorEditor)
};
