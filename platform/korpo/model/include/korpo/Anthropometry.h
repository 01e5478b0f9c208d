#pragma once

namespace morva {
namespace korpo {

// The subject a model represents, in the metadata's age, mass and length units;
// -1 means not given.
struct Anthropometry
{
    double age = -1.0;
    double weight = -1.0;
    double height = -1.0;
    bool isDefined() const { return age >= 0 || weight >= 0 || height >= 0; }
    bool operator==(const Anthropometry& o) const { return age == o.age && weight == o.weight && height == o.height; }
};

} // namespace korpo
} // namespace morva
