/*
 * Two clickable selectors, a row of four waveform icons and a row of text segments, each showing
 * the value of a plugin parameter. A click only writes the parameter; the attachment's callback
 * then stores the new selection and repaints, so a change made by the host takes the same route.
 * The rectangles computed in resized() serve both drawing and hit testing, which keeps what is
 * seen and what is clickable the same. The waveform icons also follow the skew and fold
 * parameters, redrawing one cycle of the shaped wave.
 */
#include "editor/Selectors.h"

#include "editor/ThudmorEditorStyle.h"

#include <cmath>

namespace
{
using ThudmorEditorStyle::withAlphaByte;

// The id must exist in the tree: the assertion is active in debug builds only, and the pointer is
// dereferenced right after it.
juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* parameter = tree.getParameter (id);
    jassert (parameter != nullptr); // the editor only names parameters of the layout
    return *parameter;
}

// Read-only value text for screen readers: the name of what is selected.
class SelectionValueInterface : public juce::AccessibilityTextValueInterface
{
public:
    // Keeps a function rather than a string, so a screen reader that asks gets the selection of
    // that moment.
    explicit SelectionValueInterface (std::function<juce::String()> readCurrent)
        : current (std::move (readCurrent))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return current(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> current;
};

// The empty action set means assistive technology can read the selection but has no action here to
// change it.
std::unique_ptr<juce::AccessibilityHandler> selectionHandler (juce::Component& component,
                                                              std::function<juce::String()> readCurrent)
{
    return std::make_unique<juce::AccessibilityHandler> (
        component,
        juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<SelectionValueInterface> (std::move (readCurrent)) });
}

// Returns -1 when nothing is hit, which includes the gaps between the rectangles.
int firstContaining (const juce::Rectangle<float>* rects, size_t count, juce::Point<float> position)
{
    // Rectangle::contains counts the left and top edges in and the right and bottom edges out.
    for (size_t i = 0; i < count; ++i)
        if (rects[i].contains (position))
            return static_cast<int> (i);

    return -1;
}
} // namespace

//==============================================================================
WaveformSelectorComponent::WaveformSelectorComponent (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree),
      waveformAttachment (parameterOf (tree, "osc_waveform"),
                          [this] (float value)
                          {
                              // The attachment delivers the parameter's real value as a float,
                              // here the icon's index.
                              selected = static_cast<int> (std::round (value));
                              repaint();
                          }),
      skewAttachment (parameterOf (tree, "osc_skew"),
                      [this] (float value)
                      {
                          // getIconSample relies on this range: with skew held to -1..1, the
                          // pulse's high part stays between 0.1 and 0.9 of the cycle.
                          skew = juce::jlimit (-1.0f, 1.0f, value);
                          repaint();
                      }),
      foldAttachment (parameterOf (tree, "osc_fold"),
                      [this] (float value)
                      {
                          fold = juce::jlimit (0.0f, 1.0f, value);
                          repaint();
                      })
{
    setTitle ("Oscillator waveform");
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Attachments call back on changes only, so without these three calls the icons would show the
    // members' defaults until a parameter moved.
    waveformAttachment.sendInitialUpdate();
    skewAttachment.sendInitialUpdate();
    foldAttachment.sendInitialUpdate();
}

void WaveformSelectorComponent::resized()
{
    // Four icons share the width left by three gaps of 6. A width of 218 gives icons 50 wide,
    // starting at 0, 56, 112 and 168.
    const float c = (static_cast<float> (getWidth()) - 18.0f) * 0.25f;

    for (size_t i = 0; i < iconBounds.size(); ++i)
        iconBounds[i] = { static_cast<float> (i) * (c + 6.0f), 0.0f, c, static_cast<float> (getHeight()) };
}

void WaveformSelectorComponent::paint (juce::Graphics& g)
{
    for (int i = 0; i < 4; ++i)
        drawWaveIcon (g, iconBounds[static_cast<size_t> (i)], i, i == selected);
}

int WaveformSelectorComponent::getIconAt (juce::Point<float> position) const
{
    return firstContaining (iconBounds.data(), iconBounds.size(), position);
}

void WaveformSelectorComponent::mouseDown (const juce::MouseEvent& event)
{
    // A context-menu click is the host's or the system's, not a choice.
    if (event.mods.isPopupMenu())
        return;

    const int index = getIconAt (event.position);

    // Wrapped in a begin and end gesture, so the host sees the click as one finished edit.
    if (index >= 0)
        waveformAttachment.setValueAsCompleteGesture (static_cast<float> (index));
}

void WaveformSelectorComponent::drawWaveIcon (juce::Graphics& g, juce::Rectangle<float> r, int index, bool isSelected) const
{
    const auto osc = ThudmorEditorStyle::colOsc;

    if (isSelected)
    {
        g.setColour (withAlphaByte (osc, 0x26));
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Half a unit in, so the icons at the component's edges keep their whole outline.
    g.setColour (isSelected ? osc : withAlphaByte (ThudmorEditorStyle::colLine, 0x4C));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);

    // The wave is inset by 6 at the sides and 8 at top and bottom. A 50 by 40 icon leaves a 38 by
    // 24 area, and the 0.46 factor gives an amplitude of about 11, so the stroke keeps clear of
    // that area's edge. The jmax calls stop very small icons from yielding negative sizes.
    const float x0 = r.getX() + 6.0f;
    const float cw = juce::jmax (r.getWidth() - 12.0f, 0.0f);
    const float x1 = x0 + cw;
    const float dh = juce::jmax (r.getHeight() - 16.0f, 0.0f);
    const float cy = r.getY() + 8.0f + dh / 2.0f;
    const float amplitude = dh * 0.46f;

    juce::Path wave;

    // A saw without skew or fold is straight lines, so three exact points replace the sampling.
    if (index == 2 && std::abs (skew) < 0.0001f && fold < 0.0001f)
    {
        wave.startNewSubPath (x0, cy + amplitude);
        wave.lineTo (x1, cy - amplitude);
        wave.lineTo (x1, cy + amplitude);
    }
    else
    {
        for (int k = 0; k <= 64; ++k)
        {
            // Both ends of the cycle are sampled, giving 65 points. The sample is subtracted below
            // because y grows downwards.
            const float p = static_cast<float> (k) / 64.0f;
            const juce::Point<float> point (x0 + cw * p, cy - amplitude * getIconSample (index, p));

            if (k == 0)
                wave.startNewSubPath (point);
            else
                wave.lineTo (point);
        }

        // The samples end before the saw's reset, so its vertical drop is added by hand.
        if (index == 2)
            wave.lineTo (x1, cy + amplitude);
    }

    g.setColour (isSelected ? osc : ThudmorEditorStyle::colTextDim);
    g.strokePath (wave, juce::PathStrokeType (1.2f));
}

// Returns the height of one icon's wave at phase p, from 0 to 1 across the cycle. Skew shapes the
// wave first and fold is applied to the result, so the order of the two matters.
float WaveformSelectorComponent::getIconSample (int index, float p) const
{
    const float d = juce::jlimit (0.0f, 1.0f, fold);
    const float e = std::abs (skew);
    const bool folded = d > 0.0001f;

    // Triangle of period 1: -1 at x = 0, 0 at 0.25, 1 at 0.5 and back to 0 at 0.75.
    const auto tri = [] (float x)
    { return 1.0f - std::abs (4.0f * (x - std::floor (x)) - 2.0f); };
    const auto finish = [&] (float v)
    {
        // Fold drives the wave past the triangle's peaks so that it turns back. With d near 0 the
        // expression gives v back, so folding sets in smoothly. With d = 1, v = 1/3 reaches the
        // peak and gives 1/1.5 = 0.67, while v = 1 has folded over to -0.67. Zero stays zero.
        return folded ? tri ((2.0f * d + 1.0f) * v * 0.25f + 0.25f) / (1.0f + 0.5f * d) : v;
    };

    switch (index)
    {
        case 0:
        {
            float v = std::sin (juce::MathConstants<float>::twoPi * p);

            // Both skewed branches pass through tanh even for a tiny e, so the centre position
            // leaves here as a pure sine.
            if (e <= 0.0001f)
                return finish (v);

            // Negative skew lowers the wave: at full skew the peak is tanh(0.75) / tanh(1), about
            // 0.83.
            if (skew < 0.0f)
                return finish (std::tanh (v * (1.0f - 0.25f * e)) / std::tanh (1.0f));

            // Positive skew squares the sine off. The drive k runs from 1 to 5, and dividing by
            // tanh(k) holds the peak at 1; at k = 5 an input of 0.5 already gives about 0.99.
            const float k = 4.0f * e + 1.0f;

            if (std::tanh (k) > 0.0f)
                v = std::tanh (k * v) / std::tanh (k);

            return finish (v);
        }

        case 1:
        {
            // f is the phase of the peak. Negative skew moves it from 0.5 towards 0.95, turning
            // the triangle into a slow rise and a quick fall.
            const float f = skew < -0.0001f ? 0.5f + 0.45f * e : 0.5f;
            float v = p < f ? 2.0f * p / juce::jmax (f, 0.0001f) - 1.0f
                            : 1.0f - 2.0f * (p - f) / juce::jmax (1.0f - f, 0.0001f);

            if (skew > 0.0001f)
            {
                const float e1 = juce::jmin (e, 1.0f);
                // Positive skew blends towards a negated cosine, which has its trough and peak at
                // the same phases as the triangle. The weight is a smoothstep of e, so e = 0.5
                // gives an even mix.
                v = v + (-std::cos (juce::MathConstants<float>::twoPi * p) - v) * e1 * e1 * (3.0f - 2.0f * e1);
            }

            return finish (v);
        }

        case 2:
        {
            if (e > 0.0001f)
            {
                // Bends the ramp while its ends stay at -1 and 1. The exponent is 4 at full
                // negative skew and 1/4 at full positive, so halfway through the cycle the saw
                // stands at -0.875 or about 0.68.
                const float exponent = skew < 0.0f ? 3.0f * e + 1.0f : 1.0f / (3.0f * e + 1.0f);
                p = std::pow (juce::jlimit (0.0f, 1.0f, p), exponent);
            }

            return finish (2.0f * p - 1.0f);
        }

        case 3:
            // The high part lasts 0.1 of the cycle at skew -1, half at 0 and 0.9 at 1.
            return finish (p < 0.4f * (skew + 1.0f) + 0.1f ? 1.0f : -1.0f);

        default:
            break;
    }

    return 0.0f;
}

std::unique_ptr<juce::AccessibilityHandler> WaveformSelectorComponent::createAccessibilityHandler()
{
    return selectionHandler (*this, [this]
                             { return parameterOf (parameters, "osc_waveform").getCurrentValueAsText(); });
}

//==============================================================================
juce::StringArray choiceTextsOf (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    // A missing parameter and one of another type both fail this cast and end in the empty list
    // below.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (parameterID)))
        return choice->choices;

    jassertfalse; // selectors only name choice parameters of the layout
    return {};
}

// The segment count is read from the choices member because the argument has been moved from, so
// choices must be declared before segmentBounds. An empty list still gets one rectangle.
TypeSelectorComponent::TypeSelectorComponent (juce::StringArray choiceTexts, juce::Colour accent)
    : choices (std::move (choiceTexts)),
      accentColour (accent),
      segmentBounds (static_cast<size_t> (juce::jmax (choices.size(), 1)))
{
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TypeSelectorComponent::attachToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    auto& parameter = parameterOf (tree, parameterID);

    // A title given before attaching is kept.
    if (getTitle().isEmpty())
        setTitle (parameter.getName (64));

    // The old attachment goes first, so its parameter can no longer call back while the new one is
    // set up.
    attachment.reset();
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float value)
                                                              { selectFromParameter (value); });
    // This runs onSelectionChanged too, so a listener that needs the starting value must be
    // assigned before attaching.
    attachment->sendInitialUpdate();
}

// Runs for every value the attachment delivers, whether from a click, the host or the initial
// update. The index is clamped to the list: with three choices a value of 7 selects 2, and an
// empty list gives 0. The selection is stored before the callback, which can therefore rely on it.
void TypeSelectorComponent::selectFromParameter (float value)
{
    const int index = juce::jlimit (0, juce::jmax (choices.size() - 1, 0), juce::roundToInt (value));
    selected = index;

    if (onSelectionChanged)
        onSelectionChanged (index);

    repaint();
}

void TypeSelectorComponent::resized()
{
    const int n = juce::jmax (choices.size(), 1);
    // Three choices in a width of 318 give segments 102 wide, starting at 0, 108 and 216. Taking n
    // as at least 1 avoids dividing by zero.
    const float sw = (static_cast<float> (getWidth()) - 6.0f * static_cast<float> (n - 1)) / static_cast<float> (n);

    for (size_t k = 0; k < segmentBounds.size(); ++k)
        segmentBounds[k] = { static_cast<float> (k) * (sw + 6.0f), 0.0f, sw, static_cast<float> (getHeight()) };
}

int TypeSelectorComponent::getSegmentAt (juce::Point<float> position) const
{
    // Counts the choices, not the rectangles, so the spare rectangle of an empty list cannot be
    // hit.
    return firstContaining (segmentBounds.data(), static_cast<size_t> (choices.size()), position);
}

void TypeSelectorComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || attachment == nullptr)
        return;

    const int index = getSegmentAt (event.position);

    if (index < 0)
        return;

    // Must be read before the write below, which replaces the selection before it returns.
    const int previous = selected;
    // Calls back at once on the message thread, which updates the selection.
    attachment->setValueAsCompleteGesture (static_cast<float> (index));

    // Reports clicks that changed the choice, after onSelectionChanged has run; clicking the
    // selected segment again reports nothing.
    if (index != previous && onUserSelect)
        onUserSelect (index);
}

void TypeSelectorComponent::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (10.5f));

    for (int k = 0; k < choices.size(); ++k)
    {
        const auto r = segmentBounds[static_cast<size_t> (k)];
        const bool isSelected = k == selected;

        if (isSelected)
        {
            g.setColour (accentColour);
            g.fillRoundedRectangle (r, 5.0f);
        }

        g.setColour (withAlphaByte (accentColour, isSelected ? 0xF2 : 0xC7));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f), 5.0f, 1.2f);

        g.setColour (isSelected ? ThudmorEditorStyle::colBg : withAlphaByte (accentColour, 0xE6));
        // Leaves 4 units free on either side of the text, and never a negative size.
        const juce::Rectangle<int> textArea (juce::roundToInt (r.getX()) + 4,
                                             juce::roundToInt (r.getY()),
                                             juce::jmax (juce::roundToInt (r.getWidth()) - 8, 0),
                                             juce::jmax (juce::roundToInt (r.getHeight()), 0));
        g.drawFittedText (choices[k], textArea, juce::Justification::centred, 1);
    }
}

std::unique_ptr<juce::AccessibilityHandler> TypeSelectorComponent::createAccessibilityHandler()
{
    // StringArray returns an empty string for an index outside the list, so an empty selector
    // reads as blank.
    return selectionHandler (*this, [this]
                             { return choices[selected]; });
}
