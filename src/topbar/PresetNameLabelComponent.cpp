#include "TopBarComponent.h"

#include "editor/ThudmorEditorStyle.h"

void TopBarComponent::PresetNameLabelComponent::setDisplayParts (const juce::String& newPrefix, const juce::String& newName)
{
    // The text too, always: a closed name editor leaves what was typed there, even when the
    // parts shown did not change.
    setText (newPrefix + newName, juce::dontSendNotification);
    if (newPrefix == prefix && newName == name)
        return;

    prefix = newPrefix;
    name = newName;
    repaint();
}

juce::String TopBarComponent::PresetNameLabelComponent::fitName (const juce::String& fullName, const juce::Font& font, float space)
{
    // With no space at all, as before the label has a size, the name is returned whole.
    if (space <= 0.0f || font.getStringWidthFloat (fullName) <= space)
        return fullName;

    // The edited marker survives the shortening, so an edit stays visible on a long name.
    const juce::String editedMarker (" *");
    const auto marker = fullName.endsWith (editedMarker) ? editedMarker : juce::String();
    const auto rest = fullName.dropLastCharacters (marker.length());
    const auto shortened = [&rest, &marker] (int length)
    { return rest.substring (0, length) + ".." + marker; };
    const auto fits = [&font, space] (const juce::String& text)
    { return font.getStringWidthFloat (text) <= space; };

    // The longest leading part that still fits with "..": widths grow with the length.
    int shortest = 0;
    int longest = rest.length();

    while (shortest < longest)
    {
        // Rounding up guarantees progress: with 3 and 4 left it tries 4, while rounding down would
        // try 3 and, if that fits, loop forever.
        const auto middle = (shortest + longest + 1) / 2;

        if (fits (shortened (middle)))
            shortest = middle;
        else
            longest = middle - 1;
    }

    return shortened (shortest);
}

juce::String TopBarComponent::PresetNameLabelComponent::getFittedName() const
{
    // Font and 8 pixel inset must match those in paint, or the measured space would be wrong.
    const auto labelFont = getFont();
    const auto textWidth = static_cast<float> (getLocalBounds().reduced (8, 0).getWidth());
    return fitName (name, labelFont, textWidth - labelFont.getStringWidthFloat (prefix));
}

void TopBarComponent::PresetNameLabelComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds(), 1);

    const auto labelFont = getFont();
    juce::AttributedString text;
    text.append (prefix, labelFont, ThudmorEditorStyle::withAlphaByte (ThudmorEditorStyle::colTextDim, 0xDB));
    text.append (getFittedName(), labelFont, findColour (textColourId));
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::none);
    text.draw (g, getLocalBounds().reduced (8, 0).toFloat());
}
