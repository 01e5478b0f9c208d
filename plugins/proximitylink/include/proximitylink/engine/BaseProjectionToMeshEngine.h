#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

#include <map>

namespace sofa {
namespace component {
namespace engine {

/// Turns index pairs (source point, mesh vertex) into one closest-primitive record per pair, in
/// pair order; the concrete engines say how one record is computed. With "useRestLength", a rest
/// length ("restLength", else the first distance seen per source point) is subtracted from
/// every distance.
///
/// A pair naming a point or vertex that does not exist gets the invalid record (no weights,
/// distance 0) and is reported once per update; an engine whose set-up is inconsistent reports
/// it and leaves "output" empty until the next `reinit`.
template <class DataTypes>
class BaseProjectionToMeshEngine : public core::DataEngine
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(BaseProjectionToMeshEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef helper::ProjectToMesh<Coord, Real> Projector;
    typedef typename Projector::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    void init() override;
    void reinit() override;
    void update() override;

    /// Whether the set-up checks of the last `reinit` passed.
    bool isActive() const { return m_active; }

    Projector mesh;
    std::map<unsigned int, double> restLengthCache;

    Data<VecCoord> d_sourcePosition;
    Data<VecCoord> d_targetPosition;
    Data<VecIndexPair> d_indexPairs;
    Data<bool> d_useRestLength;
    Data<double> d_restLength;
    Data<VecClosest> d_output;

protected:
    BaseProjectionToMeshEngine();

    /// Prepares the projection; called by `reinit`. Calls `deactivate` on an unusable set-up.
    virtual void projectToMeshInit() = 0;
    /// Fills one record for position x paired with mesh vertex `index`.
    virtual void projectToMeshGetClosest(Closest& c, const Coord& x, const unsigned int& index,
                                         const VecCoord& targets) = 0;
    /// Called once per update before the pairs are projected (maps follow topology changes).
    virtual void beginProjection(const VecCoord& /*targets*/) {}

    double getRestLength(const unsigned int& source, const double& distance);
    /// Reports a fatal set-up error; "output" stays empty until the next `reinit`.
    void deactivate(const std::string& message);

private:
    bool m_active = true;
};

extern template class BaseProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
