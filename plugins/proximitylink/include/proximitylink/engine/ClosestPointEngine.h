#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/RigidTypes.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/OptionsGroup.h"
#include "sofa/helper/kdTree.h"
#include "sofa/helper/vectorData.h"

#include <array>
#include <set>

namespace sofa {
namespace component {
namespace engine {

/// Pairs every source point (or ROI entry) with its closest target point ("indexPairs") under a
/// weighted squared distance of positions, normals and scalar features. Pairs may be restricted to
/// regions of interest (optionally resampled by farthest-point sampling), to a bounding volume of
/// the targets, and rejected by a reject list, a distance and a normal threshold. The search is
/// exhaustive or through a kd-tree with a per-point cache of nearest candidates.
///
/// ROI entries naming no point are skipped, with a message once per update.
template <class DataTypes>
class ClosestPointEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestPointEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef defaulttype::Rigid3dTypes::Coord Rigid;
    typedef helper::vector<unsigned int> VecIndex;
    typedef helper::kdTree<Coord> KDT;
    typedef std::array<Real, 9> BVCoord;

    ClosestPointEngine();
    ~ClosestPointEngine() override;

    void init() override;
    void reinit() override;
    void parse(core::objectmodel::BaseObjectDescription* arg) override;

    Data<VecIndex> d_sourceROI;
    Data<unsigned int> d_sourceROISize;
    Data<VecIndex> d_targetROI;
    Data<unsigned int> d_targetROISize;
    Data<VecIndex> d_rejectROI;
    Data<VecCoord> d_sourcePosition;
    Data<VecCoord> d_targetPosition;
    Data<Real> d_weightPosition;
    Data<Rigid> d_sourceRigidPosition;
    Data<Rigid> d_targetRigidPosition;
    Data<VecCoord> d_sourceNormal;
    Data<VecCoord> d_targetNormal;
    Data<Real> d_weightNormal;
    Data<Real> d_normalThreshold;
    Data<Real> d_distanceThreshold;
    Data<unsigned int> d_nbFeatures;
    helper::vectorData<helper::vector<Real>> vd_sourceFeatures;
    helper::vectorData<helper::vector<Real>> vd_targetFeatures;
    helper::vectorData<Real> vd_weightFeatures;
    Data<unsigned int> d_cacheSize;
    Data<bool> d_useBV;
    Data<Real> d_offsetBV;
    Data<helper::OptionsGroup> d_method;
    Data<VecIndexPair> d_indexPairs;
    Data<bool> d_revertPairs;
    Data<bool> d_parallel;
    Data<int> d_drawMode;
    Data<float> d_showArrowSize;
    Data<KDT> d_kdTree;

    /// Marks a source slot without a pair; never a valid target index.
    static constexpr unsigned int kNoPair = ~0u;

protected:
    void update() override;
    void draw(const core::visual::VisualParams* vparams) override;

    void bruteForceMethod();
    void kdTreeMethod(bool rebuild);
    Real getDistance(unsigned int source, unsigned int target) const;
    bool isRejected(unsigned int source, unsigned int target) const;
    bool isInBoundingVolume(unsigned int source) const;
    static void getBVCoord(BVCoord& out, const Coord& p);
    void updateTargetBoundingVolume();
    void udateOffsetedPosition();
    void resampleROI(bool source);
    static void updateVoronoi(helper::vector<Real>& distances, VecIndex& cells, const VecCoord& positions,
                              unsigned int seed);

    bool usePosition = true, useNormal = false, useNormalThreshold = false;
    std::vector<char> useFeature;
    std::set<unsigned int> rejectIndices;
    BVCoord targetBVMin{}, targetBVMax{};
    VecCoord offsetSourcePositions, offsetSourceNormals;
    VecIndex closestTargetIndex;
    std::vector<typename KDT::distanceSet> cachedNeighbours;
    std::vector<typename KDT::distanceToPoint> cacheUpperBound, cacheLowerBound;
    VecCoord cachePreviousPosition;

private:
    void resizeFeatures();
    void writePairs();
    const VecCoord& sourcePositions() const;
    const VecCoord& sourceNormals() const;

    /// Source indices of the slots and the target candidates of the current update.
    VecIndex m_slots, m_candidates;
    bool m_rigid = false;
};

extern template class ClosestPointEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
