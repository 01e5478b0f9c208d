/*
 * Computes one signed distance per selected closest pair and fills the sparse Jacobian J that
 * carries velocities forward and forces back. The reinit step checks the inputs and sets m_active,
 * which the mapping methods test before they touch any state. Each active apply selects the pairs
 * again, resizes the output and rewrites J, so applyJ and applyJT work with the pairs of the
 * latest apply. The mask update and the drawing keep no list from apply but repeat the selection.
 */
#include "proximitylink/mapping/DistanceToMeshMapping.h"
#include "proximitylink/mapping/ClosestPairSelection.h"
#include "proximitylink/mapping/DistanceDrawing.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

#include <iostream>

namespace sofa {
namespace component {
namespace mapping {

// m_js stores the address of J, so getJs exposes whatever the latest apply wrote.
template <class TIn, class TOut>
DistanceToMeshMapping<TIn, TOut>::DistanceToMeshMapping()
    : d_closests(this->initData(&d_closests, "closests", "ClosestStruct computed by ProjectionToMeshEngine"))
    , d_indexPairs(this->initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent1 index, parent2 index)"))
    , d_validPairs(this->initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
    , d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display"))
    , d_showColor(this->initData(&d_showColor, "showColor", "Color for object display"))
    , m_js{&J}
{
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::init()
{
    Inherit::init(); // resolves the states
    m_active = this->getToModel() && this->getFromModel();
    reinit();
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::reinit()
{
    m_active = this->getToModel() && this->getFromModel();
    // Records are looked up by pair number, so the two lists need one entry each per pair.
    if (m_active && d_closests.getValue().size() != d_indexPairs.getValue().size()) {
        this->serr << "have you computed 'closests' with a 'BaseProjectionToMeshEngine'?" << this->sendl;
        m_active = false;
    }
    if (!this->getToModel()) return;
    // Emptying first leaves no stale output when the mapping is inactive, and makes resizeOut see
    // a size change for any n above 0.
    this->getToModel()->resize(0);
    if (!m_active) return;
    // With 10 index pairs, an empty validPairs gives 10 and a list of 3 gives 3. The size is
    // provisional: apply sets it again from the pairs it really selects.
    const std::size_t n = d_validPairs.getValue().empty() ? d_indexPairs.getValue().size() : d_validPairs.getValue().size();
    resizeOut(n);
    core::objectmodel::BaseObject::reinit();
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::resizeOut(std::size_t n)
{
    const std::size_t inSize = this->getFromModel()->getSize();
    // The column test catches a change in the number of query points while n stays the same. With
    // 4 pairs and 10 query points J is 4 x 30.
    if (n != this->getToModel()->getSize() || std::size_t(J.cols()) != 3 * inSize) {
        if (this->notMuted()) std::cout << this->getName() << ": resizeOut=" << n << std::endl;
        this->getToModel()->resize(n);
        J.resize(long(n), long(3 * inSize));
    } else {
        J.clear();
    }
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::apply(const core::MechanicalParams*, typename Inherit::OutDataVecCoord& dOut,
                                             const typename Inherit::InDataVecCoord& dIn)
{
    if (!m_active) return;
    helper::ScopedAdvancedTimer timer("DistanceToMeshMapping");
    const VecClosest& closests = d_closests.getValue();
    std::size_t skipped = 0;
    const std::vector<SelectedPair> selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), closests,
                                                                  dIn.getValue().size(), kUncheckedVertices, skipped);
    if (skipped) msg_warning(this) << skipped << " closest pairs name no record or query point: skipped";
    // Must precede the writes below, since it sizes the output and empties J for refilling. It
    // also runs for an empty selection, so old outputs do not linger.
    resizeOut(selected.size());
    if (selected.empty()) return;
    auto& out = *dOut.beginEdit();
    const auto& mask = this->getToModel()->forceMask;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Closest& c = closests[selected[i].pair];
        out[i][0] = c.dist;
        J.beginRow(long(i));
        // A masked row is begun but stays empty, while its distance is still written. For i = 2
        // and query point 4 the entries go to row 2, columns 12 to 14.
        if (mask.getEntry(i))
            for (int k = 0; k < 3; ++k) J.insertBack(long(i), long(3 * selected[i].point) + k, c.u[k]);
    }
    J.finalize();
    dOut.endEdit();
}

// Each unmasked output velocity is the dot product of u and the query point's velocity: u = (0, 0,
// 1) and (1, 2, 3) give 3.
template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::applyJ(const core::MechanicalParams*, typename Inherit::OutDataVecDeriv& out,
                                              const typename Inherit::InDataVecDeriv& in)
{
    if (m_active && J.rows() > 0) J.mult(out, in);
}

// Adds to what out already holds, so outputs that share a query point accumulate their forces
// there.
template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::applyJT(const core::MechanicalParams*, typename Inherit::InDataVecDeriv& out,
                                               const typename Inherit::OutDataVecDeriv& in)
{
    if (m_active && J.rows() > 0) J.addMultTranspose(out, in);
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::updateForceMask()
{
    if (!m_active) return;
    std::size_t skipped = 0;
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), d_closests.getValue(),
                                             this->getFromModel()->getSize(), kUncheckedVertices, skipped);
    // Index i matches row i of J only while the pair inputs are the same as in the latest apply.
    for (std::size_t i = 0; i < selected.size(); ++i)
        if (this->getToModel()->forceMask.getEntry(i)) this->getFromModel()->forceMask.insertEntry(selected[i].point);
}

template <class TIn, class TOut>
void DistanceToMeshMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    if (!m_active || !vparams->displayFlags().getShowMechanicalMappings()) return;
    std::size_t skipped = 0;
    const VecClosest& closests = d_closests.getValue();
    const auto& x = this->getFromModel()->readPositions().ref();
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), closests, x.size(),
                                             kUncheckedVertices, skipped);
    std::vector<defaulttype::Vec3d> points;
    std::vector<double> values;
    for (const SelectedPair& s : selected) {
        const Closest& c = closests[s.pair];
        points.push_back(x[s.point]);
        // Each pair adds two points, the ends of one segment, and one value. For x = (0, 0, 5), u
        // = (0, 0, 1) and dist = 5 the second end is (0, 0, 0).
        points.push_back(x[s.point] - c.u * c.dist);
        values.push_back(c.dist);
    }
    drawDistanceSegments(vparams, points, values, d_showColor.getValue(), d_showObjectScale.getValue(), false);
}

template class DistanceToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
