#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace korpo {

// Node, element, group, frame and parameter identifiers as the solver decks number them.
using Id = std::uint32_t;
// Identifier lists (also the element and node id lists that cross the QML boundary).
using VId = std::vector<Id>;

// Element kinds. The values are stored in files and relied on by the simulation link,
// so they never change.
enum ElementType : int {
    ELT_HEXA = 0,       // 8-node brick
    ELT_TETRA = 1,      // 4-node tetrahedron
    ELT_PENTA = 2,      // 6-node wedge
    ELT_PYRA = 3,       // 5-node pyramid
    ELT_QUAD = 4,       // 4-node shell
    ELT_QUAD_THICK = 5, // 4-node thick shell / membrane
    ELT_TRI = 6,        // 3-node shell
    ELT_TRI_THICK = 7,  // 3-node thick shell / membrane
    ELT_BAR = 8,        // 2-node beam, bar, spring
    ELT_UNDEFINED = 9
};

// Number of nodes an element of the given type holds (0 for ELT_UNDEFINED).
std::size_t elementTypeNodeCount(ElementType type);
// Dimension (1, 2, 3) of an element type, 0 for ELT_UNDEFINED.
int elementTypeDimension(ElementType type);
// "HEXA", "TETRA", ... as used in the native files; ELT_UNDEFINED for an unknown name.
const char* elementTypeName(ElementType type);
ElementType elementTypeFromName(const std::string& name);

// How element and envelope node references are meant: by node id (the native files and
// keyword decks) or by position in the node container.
enum MeshDefType : int { MESHDEF_INDEX = 0, MESHDEF_ID = 1 };

// What a pick in the 3D view selects (bits).
enum SELECTION_TARGET : int {
    SELECT_NONE = 0,
    SELECT_NODES = 1,
    SELECT_FACES = 2,
    SELECT_ELEMENTS = 4,
    SELECT_ENTITIES = 8,
    SELECT_POINTS = 16, // glyphed points (landmarks, control points)
    SELECT_SURFACE_POINT = 64
};

// Axis and contact tables shared by readers of the native files.
extern const char* const AxisNames[3];
extern const std::map<std::string, int> AxisIndex;
enum ContactType : int { CONTACT_NOTYPE = 0, CONTACT_ATTACHED = 1, CONTACT_SLIDING = 2 };
extern const char* const ContactTypeNames[3];
// Names of the element-quality metrics a viewer may offer.
extern const std::vector<std::string> ElementQualityMetricNames;

} // namespace korpo
} // namespace morva
