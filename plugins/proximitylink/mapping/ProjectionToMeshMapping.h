#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/Mapping.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Maps query points to their projections on a fixed mesh (x - dist * u of each selected closest
/// pair). The Jacobian lets a projection slide on its face or along its edge ("handleBorder":
/// stuck at a vertex, edges by their own direction from "meshPositions").
///
/// Faulty pairs are left out with a message per `apply`; inconsistent "closests" and "indexPairs"
/// at `init` leave the mapping inactive (no output).
template <class TIn, class TOut>
class ProjectionToMeshMapping : public core::Mapping<TIn, TOut>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE2(ProjectionToMeshMapping, TIn, TOut), SOFA_TEMPLATE2(core::Mapping, TIn, TOut))
    typedef core::Mapping<TIn, TOut> Inherit;
    typedef TIn In;
    typedef TOut Out;
    typedef typename In::Coord InCoord;
    typedef typename In::VecCoord InVecCoord;
    typedef typename In::Real Real;
    typedef typename helper::ProjectToMesh<InCoord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;
    typedef linearsolver::EigenSparseMatrix<In, Out> SparseJMatrix;

    ProjectionToMeshMapping();

    void init() override;
    void reinit() override;
    void draw(const core::visual::VisualParams* vparams) override;

    using Inherit::apply;
    using Inherit::applyJ;
    using Inherit::applyJT;
    void apply(const core::MechanicalParams* mparams, typename Inherit::OutDataVecCoord& out,
               const typename Inherit::InDataVecCoord& in) override;
    void applyJ(const core::MechanicalParams* mparams, typename Inherit::OutDataVecDeriv& out,
                const typename Inherit::InDataVecDeriv& in) override;
    void applyJT(const core::MechanicalParams* mparams, typename Inherit::InDataVecDeriv& out,
                 const typename Inherit::OutDataVecDeriv& in) override;
    void applyDJT(const core::MechanicalParams*) override {}
    const helper::vector<defaulttype::BaseMatrix*>* getJs() override { return &m_js; }
    const defaulttype::BaseMatrix* getK() override { return nullptr; }
    void updateForceMask() override;

    void resizeOut(std::size_t n);
    bool isActive() const { return m_active; }

    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<VecClosest> d_closests;
    Data<InVecCoord> d_meshPositions;
    Data<bool> d_handleBorder;
    Data<double> d_showObjectScale;
    Data<helper::types::RGBAColor> d_showColor;

    SparseJMatrix J;

private:
    std::size_t meshVertexLimit() const;

    helper::vector<defaulttype::BaseMatrix*> m_js;
    bool m_active = true;
};

extern template class ProjectionToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
