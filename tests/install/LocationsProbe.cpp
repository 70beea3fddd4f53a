// Prints where the plug-in looks for presets and its manual, for the install test.
#include "presets/PresetLocations.h"

#include <iostream>

int main()
{
    std::cout << "presets=" << PresetLocations::getUserPresetRoot().getFullPathName() << "\n"
              << "documentation=" << PresetLocations::findDocumentationFolder().getFullPathName() << std::endl;
    return 0;
}
