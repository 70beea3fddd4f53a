#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The one way bytes from outside become a tree: preset files, which users download and share,
// and host states, which come with projects from anywhere. A small strict reader of our own
// rather than the framework's XML parser (it expands entities, reads external files, recurses
// without a bound and reads past a cut-off character) or a general XML library (which would still
// need every check below on top): the two formats use a handful of elements and attributes, so
// the reader knows exactly those and refuses everything else before a tree is built.
//
// Accepted: UTF-8 text of at most the size limit; an XML declaration (version 1.0, UTF-8) and
// comments; the elements and attributes of the format, each attribute once, quoted with " or ';
// the five predefined entities and numeric character references, as the framework's writer
// produces them; whitespace between elements. Numbers are decimal text, whole. Everything else
// (document types, entities, processing instructions, CDATA, text, unknown names, invalid
// UTF-8, duplicated attributes, a second root) refuses the whole document.
//
// The trees are the ones the framework's reader gives for a valid document: every attribute a
// string property, in document order.
namespace StoredTreeReader
{
constexpr size_t maxPresetFileBytes = size_t{ 1 } << 20;
constexpr size_t maxHostStateBytes = size_t{ 4 } << 20;

// A "PARAMETERS" root with "PARAM" children and at most one "METADATA" child.
juce::ValueTree readPresetText (const char* text, size_t numBytes);

// The file's bytes through readPresetText; a file larger than the limit, or one that is no
// regular file (a folder, a pipe, a device), is not read at all.
juce::ValueTree readPresetFile (const juce::File& file);

// A "THUDMOR_STATE" tree, or a bare "PARAMETERS" tree of an older version.
juce::ValueTree readHostStateText (const char* text, size_t numBytes);

// The framework's XML-in-binary wrapping (magic number, 32-bit length, the text, a zero byte)
// around readHostStateText.
juce::ValueTree readHostStateBlob (const void* data, int sizeInBytes);
} // namespace StoredTreeReader
