/*
 * Draws the button background through the look-and-feel, then the text itself at a height of 20,
 * so the glyph comes out larger than usual.
 */
#include "TopBarComponent.h"

void TopBarComponent::RandomPresetButtonComponent::paintButton (juce::Graphics& g,
                                                                bool shouldDrawButtonAsHighlighted,
                                                                bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    getLookAndFeel().drawButtonBackground (g, *this, findColour (on ? buttonOnColourId : buttonColourId), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    const auto colour = findColour (on ? textColourOnId : textColourOffId);
    // The look-and-feel does not draw this text, so a disabled button has to be dimmed here.
    g.setColour (isEnabled() ? colour : colour.withMultipliedAlpha (0.5f));
    g.setFont (juce::Font (20.0f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}
