#pragma once

#include "proximitylink/ClosestStruct.h"
#include "proximitylink/mapping/ClosestPairSelection.h"
#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/Mapping.h"
#include "sofa/defaulttype/VecTypes.h"

#include <array>
#include <type_traits>
#include <vector>

namespace sofa {
namespace component {
namespace mapping {

/// What the mappings driven by closest pairs share, over either framework mapping kind (one
/// parent, the query points; or two, the query points and the mesh vertices): the pair fields,
/// the selection of the mapped pairs, sizing, the Jacobian products and the force masks.
///
/// Each mapped pair gives one output and `rowsPerOutput` Jacobian rows; a concrete mapping says
/// what an output is and which rows it has (`mapPairs`). Inconsistent "closests" and "indexPairs",
/// or a multi-mapping without two parents and one child, are reported and leave the mapping
/// inactive (no output) until a consistent `reinit`.
template <class TMapping>
class ClosestPairMapping : public TMapping
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(ClosestPairMapping, TMapping), TMapping)
    typedef TMapping Inherit;
    typedef typename TMapping::In In;
    typedef typename TMapping::Out Out;
    typedef typename In::Coord InCoord;
    typedef typename In::VecCoord InVecCoord;
    typedef typename In::Real Real;
    typedef typename helper::ProjectToMesh<InCoord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;
    typedef linearsolver::EigenSparseMatrix<In, Out> SparseJMatrix;
    typedef typename TMapping::FromState FromState;
    typedef typename TMapping::ToState ToState;

    static constexpr bool isMulti = std::is_base_of<core::MultiMapping<In, Out>, TMapping>::value;
    static constexpr int rowsPerOutput = Out::deriv_total_size;
    /// Jacobian rows of one output: the entries at its query point's three columns, and those
    /// that each mesh vertex of its record gets, times the vertex's weight (multi-mapping).
    struct Rows
    {
        std::array<std::array<double, 3>, rowsPerOutput> point{};
        std::array<std::array<double, 3>, rowsPerOutput> vertex{};
    };

    void init() override;
    void reinit() override;
    void applyDJT(const core::MechanicalParams*) override {}
    const helper::vector<defaulttype::BaseMatrix*>* getJs() override { return &m_js; }
    const defaulttype::BaseMatrix* getK() override { return nullptr; }
    void updateForceMask() override;

    /// Sizes the output to n outputs and the Jacobians to match; same sizes only clear them.
    void resizeOut(std::size_t n);
    bool isActive() const { return m_active; }

    Data<VecClosest> d_closests;
    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;

protected:
    /// Maps the pairs for query points `x` (and the mesh vertex positions of a multi-mapping):
    /// the concrete mapping's outputs and Jacobian rows, through `mapPairs`.
    virtual void mapClosestPairs(typename Inherit::OutDataVecCoord& out, const InVecCoord& x,
                                 const InVecCoord* mesh) = 0;

    /// Where `resizeOut` reports a new size (only with "printLog").
    enum class ResizeReport { None, StandardOutput, InfoStream };
    /// Whether "closests" is listed before the pairs or after "validPairs".
    enum class RecordsField { First, AfterPairs };

    ClosestPairMapping(const char* indexPairsHelp, RecordsField recordsField, ResizeReport resizeReport,
                       std::vector<SparseJMatrix*> jacobians);

    /// The first parent (query points), the second (mesh vertices, multi-mapping only, else null)
    /// and the output state; null until they are resolved.
    FromState* queryState() const;
    FromState* meshState() const;
    ToState* outputState() const;
    /// Mesh vertex indices of the records must stay below this for a pair to be mapped.
    virtual std::size_t meshVertexLimit() const;

    /// The pairs mapped now, without those naming no record, query point below `points` or mesh
    /// vertex below `vertices`.
    std::vector<SelectedPair> selectPairs(std::size_t points, std::size_t vertices) const;
    /// The same, reporting the pairs left out (`checksVertices`: the message names mesh vertices).
    std::vector<SelectedPair> selectAndReport(std::size_t points, std::size_t vertices, bool checksVertices);

    /// Sizes the output to the selected pairs and maps them: output i is set by
    /// `value(output, record, query point position)`; its rows, when the output's force mask lets
    /// it, are `rowsOf(record)`. Every row is opened, in order, so empty rows stay empty.
    template <class Value, class RowsOf>
    void mapPairs(typename Inherit::OutDataVecCoord& dOut, const InVecCoord& x,
                  const std::vector<SelectedPair>& selected, Value value, RowsOf rowsOf);

    /// out = J1 in1 (+ J2 in2), when there is anything to map.
    void multiplyJ(typename Inherit::OutDataVecDeriv& out, const typename Inherit::InDataVecDeriv& in1,
                   const typename Inherit::InDataVecDeriv* in2);
    /// out1 (and out2) += the transposed products of `in`, when there is anything to map.
    void multiplyJT(typename Inherit::InDataVecDeriv& out1, typename Inherit::InDataVecDeriv* out2,
                    const typename Inherit::OutDataVecDeriv& in);

private:
    bool statesReady() const;

    std::vector<SparseJMatrix*> m_jacobians;
    helper::vector<defaulttype::BaseMatrix*> m_js;
    ResizeReport m_resizeReport;
    FromState* m_from1 = nullptr;
    FromState* m_from2 = nullptr;
    ToState* m_to = nullptr;
    bool m_active = true;
};

/// The framework's entry points of a one-parent mapping, forwarded to the shared parts.
template <class TIn, class TOut>
class ClosestPairSingleMapping : public ClosestPairMapping<core::Mapping<TIn, TOut>>
{
    typedef ClosestPairMapping<core::Mapping<TIn, TOut>> PairMapping;

public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE2(ClosestPairSingleMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;

    using Inherit::apply;
    using Inherit::applyJ;
    using Inherit::applyJT;
    void apply(const core::MechanicalParams*, typename Inherit::OutDataVecCoord& out,
               const typename Inherit::InDataVecCoord& in) override
    {
        if (this->isActive())
            this->mapClosestPairs(out, in.getValue(), nullptr);
    }
    void applyJ(const core::MechanicalParams*, typename Inherit::OutDataVecDeriv& out,
                const typename Inherit::InDataVecDeriv& in) override
    {
        this->multiplyJ(out, in, nullptr);
    }
    void applyJT(const core::MechanicalParams*, typename Inherit::InDataVecDeriv& out,
                 const typename Inherit::OutDataVecDeriv& in) override
    {
        this->multiplyJT(out, nullptr, in);
    }

protected:
    using Inherit::Inherit;
};

/// The framework's entry points of a two-parent mapping (query points, mesh vertices) with one
/// child, forwarded to the shared parts; other numbers of states map nothing.
template <class TIn, class TOut>
class ClosestPairMultiMapping : public ClosestPairMapping<core::MultiMapping<TIn, TOut>>
{
    typedef ClosestPairMapping<core::MultiMapping<TIn, TOut>> PairMapping;

public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE2(ClosestPairMultiMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;

    using Inherit::apply;
    using Inherit::applyJ;
    using Inherit::applyJT;
    void apply(const core::MechanicalParams*, const helper::vector<typename Inherit::OutDataVecCoord*>& out,
               const helper::vector<const typename Inherit::InDataVecCoord*>& in) override
    {
        if (this->isActive() && out.size() == 1 && in.size() == 2)
            this->mapClosestPairs(*out[0], in[0]->getValue(), &in[1]->getValue());
    }
    void applyJ(const core::MechanicalParams*, const helper::vector<typename Inherit::OutDataVecDeriv*>& out,
                const helper::vector<const typename Inherit::InDataVecDeriv*>& in) override
    {
        if (out.size() == 1 && in.size() == 2)
            this->multiplyJ(*out[0], *in[0], in[1]);
    }
    void applyJT(const core::MechanicalParams*, const helper::vector<typename Inherit::InDataVecDeriv*>& out,
                 const helper::vector<const typename Inherit::OutDataVecDeriv*>& in) override
    {
        if (out.size() == 2 && in.size() == 1)
            this->multiplyJT(*out[0], out[1], *in[0]);
    }

protected:
    using Inherit::Inherit;
};

template <class TMapping>
template <class Value, class RowsOf>
void ClosestPairMapping<TMapping>::mapPairs(typename Inherit::OutDataVecCoord& dOut, const InVecCoord& x,
                                            const std::vector<SelectedPair>& selected, Value value, RowsOf rowsOf)
{
    resizeOut(selected.size());
    if (selected.empty())
        return;
    const VecClosest& closests = d_closests.getValue();
    auto& out = *dOut.beginEdit();
    const auto& mask = outputState()->forceMask;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Closest& c = closests[selected[i].pair];
        const std::size_t h = selected[i].point;
        value(out[i], c, x[h]);
        const bool filled = mask.getEntry(i);
        const Rows rows = filled ? rowsOf(c) : Rows();
        for (int r = 0; r < rowsPerOutput; ++r) {
            const long row = long(rowsPerOutput * i) + r;
            for (SparseJMatrix* J : m_jacobians)
                J->beginRow(row);
            if (!filled)
                continue;
            for (int k = 0; k < 3; ++k)
                m_jacobians[0]->insertBack(row, long(3 * h) + k, rows.point[r][k]);
            if constexpr (isMulti)
                for (const auto& iw : c.indexWeights)
                    for (int k = 0; k < 3; ++k)
                        m_jacobians[1]->insertBack(row, long(3 * iw.first) + k, iw.second * rows.vertex[r][k]);
        }
    }
    for (SparseJMatrix* J : m_jacobians)
        J->finalize();
    dOut.endEdit();
}

extern template class ClosestPairMapping<core::Mapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>>;
extern template class ClosestPairMapping<core::MultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>>;
extern template class ClosestPairMapping<core::Mapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>>;
extern template class ClosestPairMapping<core::MultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>>;

} // namespace mapping
} // namespace component
} // namespace sofa
