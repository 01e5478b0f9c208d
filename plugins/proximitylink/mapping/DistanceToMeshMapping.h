#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/Mapping.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Maps query points to their signed distances to a fixed mesh: output i is the `dist` of the
/// i-th selected closest pair, its Jacobian row the pair's direction `u` at the query point.
///
/// Pairs naming no record, query point or mesh vertex are left out with a message per `apply`.
/// "closests" and "indexPairs" of different lengths at `init` are reported and leave the mapping
/// inactive (empty output) until a `reinit` finds them consistent.
template <class TIn, class TOut>
class DistanceToMeshMapping : public core::Mapping<TIn, TOut>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE2(DistanceToMeshMapping, TIn, TOut), SOFA_TEMPLATE2(core::Mapping, TIn, TOut))
    typedef core::Mapping<TIn, TOut> Inherit;
    typedef TIn In;
    typedef TOut Out;
    typedef typename In::Coord InCoord;
    typedef typename In::Real Real;
    typedef typename helper::ProjectToMesh<InCoord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;
    typedef linearsolver::EigenSparseMatrix<In, Out> SparseJMatrix;

    DistanceToMeshMapping();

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

    Data<VecClosest> d_closests;
    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<double> d_showObjectScale;
    Data<helper::vector<helper::types::RGBAColor>> d_showColor;

    SparseJMatrix J;

private:
    helper::vector<defaulttype::BaseMatrix*> m_js;
    bool m_active = true;
};

extern template class DistanceToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
