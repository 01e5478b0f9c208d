#pragma once

#include "bodygauge/BodyGauge.h"

namespace tinyxml2 {
class XMLElement;
}

namespace morva {

// The project's <anthropometricModel> element: the anthropometric model the project embeds, read
// and written with the project file (no check on reading; the model file's reader checks).
class AnthropometricModelElement
{
public:
    void clear() { m_model.clearBodyGauge(); }
    bool empty() const { return !m_model.isDefined() && m_model.listAnthropoBodyDimension().empty(); }
    // Replaces the model by the first <anthropometricModel> child of `parent` (empty without one).
    void parseXml(const tinyxml2::XMLElement* parent) { m_model.parseXml(parent, m_model); }
    // Appends the model's element to `parent`.
    void serialize(tinyxml2::XMLElement* parent) const { m_model.serialize(parent); }
    anthropometricmodel::BodyGauge& bodyGauge() { return m_model; }
    const anthropometricmodel::BodyGauge& bodyGauge() const { return m_model; }

private:
    anthropometricmodel::BodyGauge m_model;
};

} // namespace morva
