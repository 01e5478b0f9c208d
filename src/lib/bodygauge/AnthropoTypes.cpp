/*
 * Keeps the text names of the component kinds and dimension types, and hands out modification
 * stamps that grow with each call.
 */
#include "bodygauge/AnthropoTypes.h"

#include <atomic>

namespace morva::anthropometricmodel {

const std::map<AnthropoComponentType, std::string> componentTypeNames = {
    {SEGMENT, "SEGMENT"}, {SECTION, "SECTION"}, {DIMENSION, "DIMENSION"}};

const std::array<std::string, 6> dimensionTypeNames = {"SECTION_WIDTH",  "SECTION_DEPTH",       "SECTION_CIRC",
                                                       "SEGMENT_LENGTH", "SEGMENT_MULTILENGTH", "STATURE"};

ModificationStamp nextModificationStamp()
{
    // One counter serves the whole process; being atomic, it gives concurrent callers different
    // stamps, from 1 up.
    static std::atomic<ModificationStamp> counter{0};
    return ++counter;
}

} // namespace morva::anthropometricmodel
