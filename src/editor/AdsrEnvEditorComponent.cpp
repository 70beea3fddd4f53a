/*
 * Draws an attack, decay, sustain and release curve and lets the mouse edit five parameters
 * through four handles. Parameter attachments write new values into plain float members and
 * repaint; drawing, hit testing and drag starts read those members, so host changes and mouse
 * edits reach the picture the same way. A press on a handle opens a host gesture, mouse moves send
 * values inside it, and the release, or the component's destruction, closes it. Painting and hit
 * testing share one geometry, so a handle is grabbed where it is drawn. Accessibility clients get
 * the times and the sustain level as read-only text.
 */
#include "editor/AdsrEnvEditorComponent.h"

#include "editor/ThudmorEditorStyle.h"

#include <cmath>
#include <limits>

namespace
{
using ThudmorEditorStyle::withAlphaByte;

constexpr float inset = 6.0f;
constexpr float handleSize = 7.0f;
// A radius around the handle's centre, while handleSize is a diameter: the mouse can miss the
// drawn edge, 3.5 from the centre, by up to 7.7 and still grab.
constexpr float handleReach = 11.2f;
// Drag sensitivity only: the drawn time axis rescales with the values, so it can't turn mouse
// distance into seconds.
constexpr float secondsPerInnerWidth = 5.0f;

// Builds its text on request from the editor's current values. It holds a plain reference, so it
// must not outlive the editor.
class EnvelopeValueInterface : public juce::AccessibilityTextValueInterface
{
public:
    explicit EnvelopeValueInterface (const AdsrEnvEditorComponent& editorToRead) : editor (editorToRead) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return editor.getValueDescription(); }
    void setValueAsString (const juce::String&) override {}

private:
    const AdsrEnvEditorComponent& editor;
};
} // namespace

AdsrEnvEditorComponent::AdsrEnvEditorComponent (juce::AudioProcessorValueTreeState& tree,
                                                juce::String attackID,
                                                juce::String decayID,
                                                juce::String sustainID,
                                                juce::String releaseID,
                                                juce::String slopeID,
                                                juce::Colour accent)
    : parameters (tree),
      accentColour (accent)
{
    setWantsKeyboardFocus (false);

    bind (attackSlot, tree, attackID, attack);
    bind (decaySlot, tree, decayID, decay);
    bind (sustainSlot, tree, sustainID, sustain);
    bind (releaseSlot, tree, releaseID, release);
    bind (slopeSlot, tree, slopeID, slope);

    // "Env Attack" -> "Env envelope", "Filter Attack" -> "Filter envelope".
    if (auto* p = bindings[attackSlot].parameter)
        setTitle (p->getName (64).upToLastOccurrenceOf (" ", false, false).trim() + " envelope");
}

// The body runs before the members are destroyed, so the attachments still exist to end their
// gestures.
AdsrEnvEditorComponent::~AdsrEnvEditorComponent()
{
    // A host must never be left inside a gesture.
    endDrag();
}

// Ties one parameter to the float that drawing reads. The callback keeps a reference to target, so
// target must live as long as the attachment; the constructor passes members. A missing parameter
// leaves the slot empty, which the drag code checks for.
void AdsrEnvEditorComponent::bind (Slot slot, juce::AudioProcessorValueTreeState& tree, const juce::String& id, float& target)
{
    auto* parameter = tree.getParameter (id);
    jassert (parameter != nullptr); // the editor only names parameters of the layout

    if (parameter == nullptr)
        return;

    auto& binding = bindings[static_cast<size_t> (slot)];
    binding.parameter = parameter;
    binding.attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this, &target] (float value)
                                                                      {
        target = value;
        repaint(); });
    // Runs the callback now, so target holds the parameter's value before the first paint.
    binding.attachment->sendInitialUpdate();
}

// Attack, decay and release share 80% of the inner width in proportion to their times, and the
// sustain plateau takes a fixed 20%. With an inner width of 100 and times 1, 1 and 2, xA is 26, xD
// 46, xS 66 and xR 106.
AdsrEnvEditorComponent::Geometry AdsrEnvEditorComponent::getGeometry() const
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // The floors affect only the drawing. They keep total at 0.003 or more, so times of zero cause
    // no division by zero.
    const float a = juce::jmax (attack, 0.001f);
    const float d = juce::jmax (decay, 0.001f);
    const float r = juce::jmax (release, 0.001f);
    const float total = a + d + r;
    const float innerWidth = w - 2.0f * inset;
    const float timeSpan = 0.8f * innerWidth;

    Geometry g{};
    g.xA = inset + (a / total) * timeSpan;
    g.xD = g.xA + (d / total) * timeSpan;
    g.xS = g.xD + 0.2f * innerWidth;
    // The release needs no sum of its own: what is left after xS is its share, 40 in the example
    // above (80 * 2 / 4).
    g.xR = w - inset;
    g.yTop = inset;
    g.yBottom = h - inset;
    g.yS = inset + (h - 2.0f * inset) * (1.0f - juce::jlimit (0.0f, 1.0f, sustain));
    return g;
}

// Fraction of the fall from peak to sustain done at time fraction t. Slope 0 gives a straight
// line. Otherwise t is bent by a power from 4 (slope -1) to 0.25 (slope 1), then blended towards
// an S-curve by the slope's size. At t = 0.5, slope 1 gives about 0.97 and slope -1 about 0.002.
// Any slope gives 0 at t = 0 and 1 at t = 1, so the curve meets its neighbours.
float AdsrEnvEditorComponent::decayShape (float t, float slopeValue)
{
    const float u = juce::jlimit (-1.0f, 1.0f, slopeValue);
    const float q = std::pow (t, std::exp2 (-2.0f * u));
    const float smooth = q * q * q * (q * (6.0f * q - 15.0f) + 10.0f);
    return q + (smooth - q) * std::abs (u);
}

float AdsrEnvEditorComponent::getDecayY (const Geometry& geometry, float t) const
{
    return geometry.yTop + decayShape (t, slope) * (geometry.yS - geometry.yTop);
}

juce::Point<float> AdsrEnvEditorComponent::getHandleCentre (DragMode handle) const
{
    const auto g = getGeometry();

    switch (handle)
    {
        case attackDrag:
            return { g.xA, g.yTop };
        case decaySustainDrag:
            return { g.xD, g.yS };
        case releaseDrag:
            return { g.xR, g.yBottom };
        case slopeDrag:
            // The same function as the drawn curve, at half the decay time, so the handle sits on
            // the line whatever the slope.
            return { g.xA + 0.5f * (g.xD - g.xA), getDecayY (g, 0.5f) };
        case none:
            break;
    }

    return {};
}

AdsrEnvEditorComponent::DragMode AdsrEnvEditorComponent::getHandleAt (juce::Point<float> position) const
{
    // The first handle in reach wins, not the nearest. Slope comes first because a short decay
    // brings its handle close to those on both sides, which would otherwise take its clicks.
    for (auto handle : { slopeDrag, attackDrag, decaySustainDrag, releaseDrag })
        if (position.getDistanceFrom (getHandleCentre (handle)) < handleReach)
            return handle;

    return none;
}

void AdsrEnvEditorComponent::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    g.setColour (juce::Colour (0xFF08080Au));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (ThudmorEditorStyle::colLine);
    // The half-pixel offset centres the one-pixel line inside the bounds; jmax keeps the size from
    // going negative in a tiny component.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto geo = getGeometry();

    juce::Path envelope;
    envelope.startNewSubPath (inset, geo.yBottom);
    envelope.lineTo (geo.xA, geo.yTop);

    // Starts at 1 because the attack line already ends at t = 0. The last step has t = 1 and lands
    // on the sustain level, where the plateau begins.
    for (int k = 1; k <= 64; ++k)
    {
        const float t = static_cast<float> (k) / 64.0f;
        envelope.lineTo (geo.xA + (geo.xD - geo.xA) * t, getDecayY (geo, t));
    }

    envelope.lineTo (geo.xS, geo.yS);
    const float releaseWidth = geo.xR - geo.xS;
    envelope.cubicTo (geo.xS + 0.3f * releaseWidth, geo.yS, geo.xS + 0.7f * releaseWidth, geo.yBottom, geo.xR, geo.yBottom);

    // Only this copy is closed along the bottom, so the stroke below draws no base line.
    auto area = envelope;
    area.lineTo (inset, geo.yBottom);
    area.closeSubPath();
    g.setColour (withAlphaByte (accentColour, 0x12));
    g.fillPath (area);

    g.setColour (accentColour);
    g.strokePath (envelope, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const auto drawHandle = [&g] (juce::Point<float> centre, juce::Colour fill, juce::Colour outline)
    {
        const auto r = juce::Rectangle<float> (handleSize, handleSize).withCentre (centre);
        g.setColour (fill);
        g.fillEllipse (r);
        g.setColour (outline);
        g.drawEllipse (r, 1.2f);
    };

    const auto fill = withAlphaByte (accentColour, 0xE6);
    drawHandle (getHandleCentre (attackDrag), fill, accentColour);
    drawHandle (getHandleCentre (slopeDrag), fill, fill);
    drawHandle (getHandleCentre (decaySustainDrag), fill, withAlphaByte (accentColour, 0xB2));
    drawHandle (getHandleCentre (releaseDrag), fill, accentColour);
}

// The parameters a drag mode edits. Only the first count entries are meant: single modes repeat
// their slot to fill the array, and none gives a count of 0, so loops over it do nothing.
std::array<AdsrEnvEditorComponent::Slot, 2> AdsrEnvEditorComponent::slotsOf (DragMode mode, int& count) const
{
    count = 1;

    switch (mode)
    {
        case attackDrag:
            return { attackSlot, attackSlot };
        case decaySustainDrag:
            count = 2;
            return { decaySlot, sustainSlot };
        case releaseDrag:
            return { releaseSlot, releaseSlot };
        case slopeDrag:
            return { slopeSlot, slopeSlot };
        case none:
            break;
    }

    count = 0;
    return { attackSlot, attackSlot };
}

// Records the start values and opens a gesture on each bound slot of the mode. Each call needs a
// matching endDrag.
void AdsrEnvEditorComponent::beginDrag (DragMode mode, juce::Point<float> position)
{
    if (mode == none)
        return;

    dragMode = mode;
    dragStart = position;
    startValue = valueOf (mode);
    // Kept apart from startValue because the decay handle moves two parameters, and startValue
    // then holds the decay.
    startSustain = sustain;

    int count = 0;
    const auto slots = slotsOf (mode, count);

    for (int i = 0; i < count; ++i)
        if (auto& attachment = bindings[static_cast<size_t> (slots[static_cast<size_t> (i)])].attachment)
            attachment->beginGesture();
}

// Closes the gestures beginDrag opened, finding them through dragMode, which must therefore be
// cleared last. Without a drag it does nothing, so mouseUp and the destructor call it
// unconditionally.
void AdsrEnvEditorComponent::endDrag()
{
    int count = 0;
    const auto slots = slotsOf (dragMode, count);

    for (int i = 0; i < count; ++i)
        if (auto& attachment = bindings[static_cast<size_t> (slots[static_cast<size_t> (i)])].attachment)
            attachment->endGesture();

    dragMode = none;
}

// Takes a value in the parameter's own units and must run between beginDrag and endDrag. The
// member that drawing reads changes through the attachment's callback, not here.
void AdsrEnvEditorComponent::send (Slot slot, float plainValue)
{
    auto& binding = bindings[static_cast<size_t> (slot)];

    if (binding.parameter == nullptr || binding.attachment == nullptr)
        return;

    // Only real moves reach the host; the range clamps what it is given.
    const float normalised = binding.parameter->convertTo0to1 (plainValue);
    // getValue is normalised to 0..1, so the new value is converted before the two are compared.
    const float current = binding.parameter->getValue();

    if (std::abs (normalised - current) > std::numeric_limits<float>::epsilon())
        binding.attachment->setValueAsPartOfGesture (plainValue);
}

void AdsrEnvEditorComponent::mouseMove (const juce::MouseEvent& event)
{
    // Show which spots can be dragged.
    setMouseCursor (getHandleAt (event.position) != none ? juce::MouseCursor::DraggingHandCursor
                                                         : juce::MouseCursor::NormalCursor);
}

void AdsrEnvEditorComponent::mouseDown (const juce::MouseEvent& event)
{
    if (dragMode != none) // a second button while dragging keeps the first gesture
        return;

    if (event.mods.isPopupMenu())
        return;

    const auto handle = getHandleAt (event.position);

    if (handle != none)
        beginDrag (handle, event.position);
}

// Values are worked out from the drag's start, not from the last event, so steps don't add up
// rounding errors and moving back to the start restores the start values.
void AdsrEnvEditorComponent::mouseDrag (const juce::MouseEvent& event)
{
    const float innerWidth = static_cast<float> (getWidth()) - 2.0f * inset;
    const float innerHeight = static_cast<float> (getHeight()) - 2.0f * inset;

    if (dragMode == none || innerWidth <= 0.0f || innerHeight <= 0.0f)
        return;

    // Positive downwards, as a fraction of the inner height: the slope adds it, doubled so the
    // full height covers -1 to 1, and the sustain subtracts it.
    const float dy = (event.position.y - dragStart.y) / innerHeight;

    if (dragMode == slopeDrag)
    {
        // Dragging down raises the slope.
        send (slopeSlot, juce::jlimit (-1.0f, 1.0f, startValue + 2.0f * dy));
        return;
    }

    // With an inner width of 200, 40 pixels to the right add 1 second. The lower bound keeps a
    // long drag to the left from giving zero or a negative time.
    const float time = juce::jmax (startValue + (event.position.x - dragStart.x) * secondsPerInnerWidth / innerWidth, 0.0001f);

    switch (dragMode)
    {
        case attackDrag:
            send (attackSlot, time);
            break;
        case releaseDrag:
            send (releaseSlot, time);
            break;
        case decaySustainDrag:
            send (decaySlot, time);
            send (sustainSlot, juce::jlimit (0.0f, 1.0f, startSustain - dy));
            break;
        case slopeDrag:
        case none:
            break;
    }
}

void AdsrEnvEditorComponent::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void AdsrEnvEditorComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;

    // The framework reports the double click after the second release, when no drag is left:
    // the handle is the one under the mouse, reset as a gesture of its own. Only a press still
    // held (another button) resets inside the drag it belongs to.
    const bool dragging = dragMode != none;
    const auto mode = dragging ? dragMode : getHandleAt (event.position);
    if (mode == none)
        return;

    if (! dragging)
        beginDrag (mode, event.position);

    int count = 0;
    const auto slots = slotsOf (mode, count);

    for (int i = 0; i < count; ++i)
    {
        const auto slot = slots[static_cast<size_t> (i)];

        // The default is stored normalised while send expects plain units, hence the conversion.
        // The decay handle resets both decay and sustain.
        if (auto* p = bindings[static_cast<size_t> (slot)].parameter)
            send (slot, p->convertFrom0to1 (p->getDefaultValue()));
    }

    if (! dragging)
    {
        endDrag();
        return;
    }

    // A drag that follows starts from the reset values.
    dragStart = event.position;
    // The attachment calls back during send on the message thread, so the members already hold the
    // reset values here.
    startValue = valueOf (dragMode);
    startSustain = sustain;
}

float AdsrEnvEditorComponent::valueOf (DragMode mode) const
{
    switch (mode)
    {
        case attackDrag:
            return attack;
        case decaySustainDrag:
            return decay;
        case releaseDrag:
            return release;
        case slopeDrag:
            return slope;
        case none:
            break;
    }

    return 0.0f;
}

juce::String AdsrEnvEditorComponent::getValueDescription() const
{
    using namespace ThudmorEditorStyle;
    return "attack " + formatMs (attack) + ", decay " + formatMs (decay) + ", sustain " + formatPct (sustain) + ", release " + formatMs (release);
}

std::unique_ptr<juce::AccessibilityHandler> AdsrEnvEditorComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this,
        juce::AccessibilityRole::group,
        juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<EnvelopeValueInterface> (*this) });
}
