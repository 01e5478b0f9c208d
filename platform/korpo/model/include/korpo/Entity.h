#pragma once

#include "korpo/ElementSetMetadata.h"

namespace morva {
namespace korpo {

// An anatomical entity (bone, organ, skin...).
class Entity : public ElementSetMetadata
{
public:
    Entity() = default;
    explicit Entity(std::string name) : ElementSetMetadata(std::move(name)) {}
};

} // namespace korpo
} // namespace morva
