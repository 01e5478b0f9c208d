#pragma once
// Kinds, dimension types and small records shared by every class of the anthropometric model.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace morva::anthropometricmodel {

/// Component kinds; the values are bits so that a mask selects several kinds.
enum AnthropoComponentType : int { SEGMENT = 1, SECTION = 2, DIMENSION = 4 };

/// Every kind: every bit but the sign bit.
constexpr unsigned allComponentKinds = 0x7fffffffu;

inline unsigned operator&(AnthropoComponentType type, unsigned mask)
{
    return static_cast<unsigned>(type) & mask;
}

extern const std::map<AnthropoComponentType, std::string> componentTypeNames;

/// Index of a node's two control-point parameters.
enum AnthropoComponentParam : int { USED_BONE = 0, USED_SKIN = 1 };

enum AnthropoDimensionType : int {
    SECTION_WIDTH = 0,
    SECTION_DEPTH = 1,
    SECTION_CIRC = 2,
    SEGMENT_LENGTH = 3,
    SEGMENT_MULTILENGTH = 4,
    /// The height between two landmarks of a segment along the body model's vertical; its target
    /// is spread over the length dimensions of the segments it weights (BodyGauge::spreadStatureTargets).
    STATURE = 5
};

extern const std::array<std::string, 6> dimensionTypeNames;

/// One landmark target as the registry keeps it.
struct Landmarkconstraint
{
    std::string landmark;
    double useBone = 0.0;
    double useSkin = 0.0;
    Eigen::Vector3d target = Eigen::Vector3d::Zero();
};

using Matrix3X = Eigen::Matrix3Xd;
using Frame = Eigen::Affine3d;

/// Modification stamps: a process-wide 64-bit counter, so that two computations never share a
/// stamp and stamps never wrap. -1 means "never".
using ModificationStamp = std::int64_t;
constexpr ModificationStamp noStamp = -1;
ModificationStamp nextModificationStamp();

} // namespace morva::anthropometricmodel
