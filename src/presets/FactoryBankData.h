#pragma once

// The factory preset files compiled into the plug-in (a source generated from presets/Factory at
// build time by cmake/EmbedFactoryBank.cmake).
namespace FactoryBankData
{
struct Entry
{
    const char* relativePath; // below the Factory folder, with '/' between folders
    const unsigned char* data;
    int size;
};

extern const Entry entries[];
extern const int numEntries;
} // namespace FactoryBankData
