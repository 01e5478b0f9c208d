#include "proximitylink/mapping/ProjectionToMeshMultiMapping.h"
#include "proximitylink/mapping/ClosestPairSelection.h"
#include "proximitylink/mapping/ProjectionBlock.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

namespace sofa {
namespace component {
namespace mapping {

template <class TIn, class TOut>
ProjectionToMeshMultiMapping<TIn, TOut>::ProjectionToMeshMultiMapping()
    : d_indexPairs(this->initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent1 index, parent2 index)"))
    , d_validPairs(this->initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
    , d_closests(this->initData(&d_closests, "closests", "ClosestStruct computed by ProjectionToMeshEngine"))
    , d_handleBorder(this->initData(&d_handleBorder, false, "handleBorder", "enable stiff (possibly sticky) projection on border?"))
    , d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display"))
    , d_showColor(this->initData(&d_showColor, helper::types::RGBAColor(1, 1, 0, 1), "showColor", "Color for object display"))
    , m_js{&J1, &J2}
{
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::init()
{
    Inherit::init();
    m_from1 = m_from2 = nullptr;
    m_to = nullptr;
    const auto from = this->getFrom();
    const auto to = this->getTo();
    if (from.size() != 2) {
        this->serr << "must have two parents" << this->sendl;
    } else if (to.size() != 1) {
        this->serr << "must have one child" << this->sendl;
    } else {
        m_from1 = from[0];
        m_from2 = from[1];
        m_to = to[0];
    }
    reinit();
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::reinit()
{
    m_active = m_to != nullptr;
    if (m_active && d_closests.getValue().size() != d_indexPairs.getValue().size()) {
        this->serr << "have you computed 'closests' with a 'BaseProjectionToMeshEngine'?" << this->sendl;
        m_active = false;
    }
    if (!m_to) return;
    m_to->resize(0);
    if (!m_active) return;
    resizeOut(d_validPairs.getValue().empty() ? d_indexPairs.getValue().size() : d_validPairs.getValue().size());
    core::objectmodel::BaseObject::reinit();
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::resizeOut(std::size_t n)
{
    const long cols1 = long(3 * m_from1->getSize()), cols2 = long(3 * m_from2->getSize());
    if (n != m_to->getSize() || J1.cols() != cols1 || J2.cols() != cols2) {
        m_to->resize(n);
        J1.resize(long(3 * n), cols1);
        J2.resize(long(3 * n), cols2);
    } else {
        J1.clear();
        J2.clear();
    }
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::apply(const core::MechanicalParams*,
                                                    const helper::vector<typename Inherit::OutDataVecCoord*>& dOut,
                                                    const helper::vector<const typename Inherit::InDataVecCoord*>& dIn)
{
    if (!m_active || dOut.size() != 1 || dIn.size() != 2) return;
    helper::ScopedAdvancedTimer timer("ProjectionToMeshMultiMapping");
    const VecClosest& closests = d_closests.getValue();
    const auto& x = dIn[0]->getValue();
    const auto& mesh = dIn[1]->getValue();
    std::size_t skipped = 0;
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), closests, x.size(), mesh.size(), skipped);
    if (skipped) msg_warning(this) << skipped << " closest pairs name no record, query point or mesh vertex: skipped";
    resizeOut(selected.size());
    if (selected.empty()) return;
    const bool handleBorder = d_handleBorder.getValue();
    auto& out = *dOut[0]->beginEdit();
    const auto& mask = m_to->forceMask;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Closest& c = closests[selected[i].pair];
        const std::size_t h = selected[i].point;
        out[i] = x[h] - c.u * c.dist;
        const bool filled = mask.getEntry(i);
        const Block3 M = filled ? projectionBlock(c, handleBorder, mesh) : Block3();
        for (int r = 0; r < 3; ++r) {
            const long row = long(3 * i) + r;
            J1.beginRow(row);
            J2.beginRow(row);
            if (!filled) continue;
            for (int k = 0; k < 3; ++k) J1.insertBack(row, long(3 * h) + k, (r == k ? 1.0 : 0.0) - M[r][k]);
            for (const auto& iw : c.indexWeights)
                for (int k = 0; k < 3; ++k) J2.insertBack(row, long(3 * iw.first) + k, iw.second * M[r][k]);
        }
    }
    J1.finalize();
    J2.finalize();
    dOut[0]->endEdit();
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::applyJ(const core::MechanicalParams*,
                                                     const helper::vector<typename Inherit::OutDataVecDeriv*>& out,
                                                     const helper::vector<const typename Inherit::InDataVecDeriv*>& in)
{
    if (!m_active || J1.rows() == 0 || out.size() != 1 || in.size() != 2) return;
    J1.mult(*out[0], *in[0]);
    J2.addMult(*out[0], *in[1]);
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::applyJT(const core::MechanicalParams*,
                                                      const helper::vector<typename Inherit::InDataVecDeriv*>& out,
                                                      const helper::vector<const typename Inherit::OutDataVecDeriv*>& in)
{
    if (!m_active || J1.rows() == 0 || out.size() != 2 || in.size() != 1) return;
    J1.addMultTranspose(*out[0], *in[0]);
    J2.addMultTranspose(*out[1], *in[0]);
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::updateForceMask()
{
    if (!m_active) return;
    std::size_t skipped = 0;
    const VecClosest& closests = d_closests.getValue();
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), closests, m_from1->getSize(),
                                             m_from2->getSize(), skipped);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (!m_to->forceMask.getEntry(i)) continue;
        m_from1->forceMask.insertEntry(selected[i].point);
        for (const auto& iw : closests[selected[i].pair].indexWeights) m_from2->forceMask.insertEntry(iw.first);
    }
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    if (!m_active || !vparams->displayFlags().getShowMechanicalMappings() || d_showObjectScale.getValue() == 0) return;
    const auto& out = m_to->readPositions().ref();
    std::vector<defaulttype::Vec3d> centers(out.begin(), out.end());
    vparams->drawTool()->drawSpheres(centers, float(d_showObjectScale.getValue()), d_showColor.getValue());
}

template class ProjectionToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
