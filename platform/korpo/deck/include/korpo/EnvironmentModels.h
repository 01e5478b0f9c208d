#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korpo/FEModel.h"
#include "units/Units.h"

namespace tinyxml2 {
class XMLElement;
}

namespace morva {
namespace korpo {

// A model of the body's surroundings (seat, belt, floor...), read from a solver deck through
// its format rules. `fileUnit` is the length unit of the deck, `unit` that of the coordinates
// now held (the body model's, once scaled).
class EnvironmentModel
{
public:
    std::string name;
    std::string file;        // absolute path of the deck
    std::string formatRules; // absolute path, empty for the default deck format
    units::Length fileUnit = units::Length::mm;
    units::Length unit = units::Length::mm;

    FEModel& fem() { return m_fem; }
    const FEModel& fem() const { return m_fem; }
    // The placement of the model's finite-element model (three values each).
    const std::array<double, 3>& getTranslation() const { return m_fem.getTranslation(); }
    const std::array<double, 3>& getRotation() const { return m_fem.getRotation(); }
    const std::array<double, 3>& getScale() const { return m_fem.getScale(); }

private:
    FEModel m_fem;
};

// The environment models of a project, in the order they were added. Their XML form is an
// <environmentModels> element of the project file, paths relative to the project's folder.
class EnvironmentModels
{
public:
    void clear() { m_models.clear(); }

    // Replaces the models by those of the <environmentModels> element of a project file.
    // Throws std::runtime_error naming the file and the fault (the list is then empty).
    void read(const std::string& projectFile);
    // Loads a deck and adds it under the name, brought from `modelUnit` into `targetUnit`.
    // False (and nothing loaded) when the name is taken; a deck that cannot be read throws.
    bool addModel(const std::string& name, const std::string& file, const std::string& formatRules,
                  units::Length modelUnit, units::Length targetUnit);
    // False when there is no model of that name.
    bool deleteEnvironmentModel(const std::string& name);
    // Null when there is no model of that name.
    EnvironmentModel* getEnvironmentModel(const std::string& name);
    const EnvironmentModel* getEnvironmentModel(const std::string& name) const;
    bool isExistingName(const std::string& name) const { return getEnvironmentModel(name) != nullptr; }
    std::vector<std::string> getListNames() const;
    std::size_t getNumberenvironment() const { return m_models.size(); }

    // Brings every model's coordinates and translation into the unit.
    void scaleEnvModels(units::Length unit);

    // Appends <environmentModels> to `root`; paths relative to `projectDirectory`.
    void serializeXml(tinyxml2::XMLElement* root, const std::string& projectDirectory) const;
    // Reads the <environmentModels> child of `root` (paths relative to `projectDirectory`).
    void parseXml(const tinyxml2::XMLElement* root, const std::string& projectDirectory, const std::string& where);

private:
    std::vector<std::shared_ptr<EnvironmentModel>> m_models;
};

} // namespace korpo
} // namespace morva
