#pragma once

#include <limits>

#include "korpo/GenericControlPoint.h"

namespace morva {
namespace korpo {

class FEModel;

// A control-point set used by the kriging: a role, and per point a bone association, a skin
// association and a weight (nugget). Each of the three also has a global value used when the
// per-point list does not hold one value a point; NaN means unset.
class InteractionControlPoint : public GenericControlPoint
{
public:
    enum ControlPointRole : int { NONE = -1, SOURCE = 0, TARGET = 1 };

    InteractionControlPoint() = default;
    explicit InteractionControlPoint(std::string name) : GenericControlPoint(std::move(name)) {}
    InteractionControlPoint(std::string name, const VId& nodeIds) : GenericControlPoint(std::move(name), nodeIds) {}

    ControlPointRole getControlPointRole() const { return m_role; }
    void setControlPointRole(ControlPointRole r) { m_role = r; }
    // "NONE", "SOURCE", "TARGET".
    std::string getControlPointRoleStr() const { return roleToStr(m_role); }
    static std::string roleToStr(ControlPointRole r);
    // NONE for unknown text.
    static ControlPointRole strToRole(const std::string& s);

    const std::vector<double>& getAssociationBones() const { return m_assocBones; }
    const std::vector<double>& getAssociationSkin() const { return m_assocSkin; }
    const std::vector<double>& getWeight() const { return m_weights; }
    std::vector<double>& getAssociationBones() { return m_assocBones; }
    std::vector<double>& getAssociationSkin() { return m_assocSkin; }
    std::vector<double>& getWeight() { return m_weights; }
    void setAssociation(const std::vector<double>& bones, const std::vector<double>& skin)
    {
        m_assocBones = bones;
        m_assocSkin = skin;
    }
    void setWeights(const std::vector<double>& w) { m_weights = w; }

    double getGlobalAssociationBones() const { return m_globalBones; }
    double getGlobalAssociationSkin() const { return m_globalSkin; }
    double getGlobalWeight() const { return m_globalWeight; }
    void setGlobalAssociationBones(double v) { m_globalBones = v; }
    void setGlobalAssociationSkin(double v) { m_globalSkin = v; }
    void setGlobalWeight(double v) { m_globalWeight = v; }

    // Empties points, associations and weights; role, name and global values stay.
    void clear() override;
    // The same; the model argument is accepted for callers that empty a set of a given model.
    void clear(const FEModel&) { clear(); }

    bool sameContent(const InteractionControlPoint& o) const;

private:
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    ControlPointRole m_role = NONE;
    std::vector<double> m_assocBones, m_assocSkin, m_weights;
    double m_globalBones = unset, m_globalSkin = unset, m_globalWeight = unset;
};

} // namespace korpo
} // namespace morva
