#include "proximitylink/mapping/ProjectionToMeshMapping.h"
#include "proximitylink/mapping/ClosestPairSelection.h"
#include "proximitylink/mapping/ProjectionBlock.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

namespace sofa {
namespace component {
namespace mapping {

template <class TIn, class TOut>
ProjectionToMeshMapping<TIn, TOut>::ProjectionToMeshMapping()
    : d_indexPairs(this->initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent index, target mesh index)"))
    , d_validPairs(this->initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
    , d_closests(this->initData(&d_closests, "closests", "ClosestStruct computed by ProjectionToMeshEngine"))
    , d_meshPositions(this->initData(&d_meshPositions, "meshPositions", "Vertices position of the target mesh"))
    , d_handleBorder(this->initData(&d_handleBorder, false, "handleBorder", "enable stiff (possibly sticky) projection on border?"))
    , d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display"))
    , d_showColor(this->initData(&d_showColor, helper::types::RGBAColor(1, 1, 0, 1), "showColor", "Color for object display"))
    , m_js{&J}
{
    this->addAlias(&d_meshPositions, "position");
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::init()
{
    Inherit::init();
    reinit();
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::reinit()
{
    m_active = this->getToModel() && this->getFromModel();
    if (m_active && d_closests.getValue().size() != d_indexPairs.getValue().size()) {
        this->serr << "have you computed 'closests' with a 'BaseProjectionToMeshEngine'?" << this->sendl;
        m_active = false;
    }
    if (!this->getToModel()) return;
    this->getToModel()->resize(0);
    if (!m_active) return;
    resizeOut(d_validPairs.getValue().empty() ? d_indexPairs.getValue().size() : d_validPairs.getValue().size());
    core::objectmodel::BaseObject::reinit();
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::resizeOut(std::size_t n)
{
    const long cols = long(3 * this->getFromModel()->getSize());
    if (n != this->getToModel()->getSize() || J.cols() != cols) {
        this->getToModel()->resize(n);
        J.resize(long(3 * n), cols);
    } else {
        J.clear();
    }
}

template <class TIn, class TOut>
std::size_t ProjectionToMeshMapping<TIn, TOut>::meshVertexLimit() const
{
    // Only edge records with "handleBorder" read the mesh positions.
    return d_handleBorder.getValue() ? d_meshPositions.getValue().size() : kUncheckedVertices;
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::apply(const core::MechanicalParams*, typename Inherit::OutDataVecCoord& dOut,
                                               const typename Inherit::InDataVecCoord& dIn)
{
    if (!m_active) return;
    helper::ScopedAdvancedTimer timer("ProjectionToMeshMapping");
    const VecClosest& closests = d_closests.getValue();
    const InVecCoord& x = dIn.getValue();
    std::size_t skipped = 0;
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), closests, x.size(),
                                             meshVertexLimit(), skipped);
    if (skipped) msg_warning(this) << skipped << " closest pairs name no record, query point or mesh vertex: skipped";
    resizeOut(selected.size());
    if (selected.empty()) return;
    const InVecCoord& mesh = d_meshPositions.getValue();
    const bool handleBorder = d_handleBorder.getValue();
    auto& out = *dOut.beginEdit();
    const auto& mask = this->getToModel()->forceMask;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Closest& c = closests[selected[i].pair];
        const std::size_t h = selected[i].point;
        out[i] = x[h] - c.u * c.dist;
        const bool filled = mask.getEntry(i);
        const Block3 M = filled ? projectionBlock(c, handleBorder, mesh) : Block3();
        for (int r = 0; r < 3; ++r) {
            const long row = long(3 * i) + r;
            J.beginRow(row);
            if (filled)
                for (int k = 0; k < 3; ++k) J.insertBack(row, long(3 * h) + k, (r == k ? 1.0 : 0.0) - M[r][k]);
        }
    }
    J.finalize();
    dOut.endEdit();
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::applyJ(const core::MechanicalParams*, typename Inherit::OutDataVecDeriv& out,
                                                const typename Inherit::InDataVecDeriv& in)
{
    if (m_active && J.rows() > 0) J.mult(out, in);
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::applyJT(const core::MechanicalParams*, typename Inherit::InDataVecDeriv& out,
                                                 const typename Inherit::OutDataVecDeriv& in)
{
    if (m_active && J.rows() > 0) J.addMultTranspose(out, in);
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::updateForceMask()
{
    if (!m_active) return;
    std::size_t skipped = 0;
    const auto selected = selectClosestPairs(d_validPairs, d_indexPairs.getValue(), d_closests.getValue(),
                                             this->getFromModel()->getSize(), meshVertexLimit(), skipped);
    for (std::size_t i = 0; i < selected.size(); ++i)
        if (this->getToModel()->forceMask.getEntry(i)) this->getFromModel()->forceMask.insertEntry(selected[i].point);
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    if (!m_active || !vparams->displayFlags().getShowMechanicalMappings() || d_showObjectScale.getValue() == 0) return;
    const auto& out = this->getToModel()->readPositions().ref();
    std::vector<defaulttype::Vec3d> centers(out.begin(), out.end());
    vparams->drawTool()->drawSpheres(centers, float(d_showObjectScale.getValue()), d_showColor.getValue());
}

template class ProjectionToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
