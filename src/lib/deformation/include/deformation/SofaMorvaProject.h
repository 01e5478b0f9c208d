#pragma once

// The simulation plugin's project setter, on the application core's side, which knows Project.

#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "sofamorva/SofaMorva.h"

namespace sofaMorva {

// Makes `p` the project the components read; it stays set until another call or until `p` dies.
inline void setProject(Project& p)
{
    ProjectParts parts;
    parts.project = &p;
    parts.model = &p.model();
    parts.environment = &p.environment();
    parts.parameter = [&p](const std::string& module, const std::string& key) {
        return p.moduleParameter().getDouble(module, key);
    };
    setProjectParts(std::move(parts));
}

} // namespace sofaMorva
