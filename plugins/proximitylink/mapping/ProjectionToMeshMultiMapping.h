#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/Mapping.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Projections of query points (first parent) on a mesh whose vertices are the second parent:
/// as `ProjectionToMeshMapping`, and the projection follows each vertex of its record by
/// weight * M, so that forces on the projections also reach the mesh.
///
/// Needs two parents and one child; otherwise, or when "closests" and "indexPairs" differ in
/// length, it reports the fault and stays inactive (no output) until a consistent `reinit`.
template <class TIn, class TOut>
class ProjectionToMeshMultiMapping : public core::MultiMapping<TIn, TOut>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE2(ProjectionToMeshMultiMapping, TIn, TOut), SOFA_TEMPLATE2(core::MultiMapping, TIn, TOut))
    typedef core::MultiMapping<TIn, TOut> Inherit;
    typedef TIn In;
    typedef TOut Out;
    typedef typename In::Coord InCoord;
    typedef typename In::Real Real;
    typedef typename helper::ProjectToMesh<InCoord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;
    typedef linearsolver::EigenSparseMatrix<In, Out> SparseJMatrix;

    ProjectionToMeshMultiMapping();

    void init() override;
    void reinit() override;
    void draw(const core::visual::VisualParams* vparams) override;

    using Inherit::apply;
    using Inherit::applyJ;
    using Inherit::applyJT;
    void apply(const core::MechanicalParams* mparams, const helper::vector<typename Inherit::OutDataVecCoord*>& out,
               const helper::vector<const typename Inherit::InDataVecCoord*>& in) override;
    void applyJ(const core::MechanicalParams* mparams, const helper::vector<typename Inherit::OutDataVecDeriv*>& out,
                const helper::vector<const typename Inherit::InDataVecDeriv*>& in) override;
    void applyJT(const core::MechanicalParams* mparams, const helper::vector<typename Inherit::InDataVecDeriv*>& out,
                 const helper::vector<const typename Inherit::OutDataVecDeriv*>& in) override;
    void applyDJT(const core::MechanicalParams*) override {}
    const helper::vector<defaulttype::BaseMatrix*>* getJs() override { return &m_js; }
    const defaulttype::BaseMatrix* getK() override { return nullptr; }
    void updateForceMask() override;

    void resizeOut(std::size_t n);
    bool isActive() const { return m_active; }

    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<VecClosest> d_closests;
    Data<bool> d_handleBorder;
    Data<double> d_showObjectScale;
    Data<helper::types::RGBAColor> d_showColor;

    SparseJMatrix J1, J2;

private:
    helper::vector<defaulttype::BaseMatrix*> m_js;
    typename Inherit::FromState* m_from1 = nullptr;
    typename Inherit::FromState* m_from2 = nullptr;
    typename Inherit::ToState* m_to = nullptr;
    bool m_active = true;
};

extern template class ProjectionToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
