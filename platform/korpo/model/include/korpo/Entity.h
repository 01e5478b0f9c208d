#ifndef MORVA_KORPO_ENTITY_H
#define MORVA_KORPO_ENTITY_H

#include "korpo/ElementSetMetadata.h"

namespace morva {
namespace korpo {

// An anatomical entity (bone, organ, skin...).
class Entity : public ElementSetMetadata {
public:
    Entity() = default;
    explicit Entity(std::string name) : ElementSetMetadata(std::move(name)) {}
};

} // namespace korpo
} // namespace morva

#endif
