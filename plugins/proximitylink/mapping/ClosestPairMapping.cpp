/*
 * Holds what the distance and projection mappings share, for one parent (query points) or two
 * (query points and mesh vertices): choosing the states, checking the inputs, sizing the output
 * and Jacobians, and applying those Jacobians to velocities and forces. `init` finds the states
 * and hands over to `reinit`, which sets `m_active` and sizes everything through `resizeOut`. The
 * products and the force mask do nothing while `m_active` is false. Pair selection is shared too,
 * so that output i means the same pair wherever it is used. Derived classes supply the matrices by
 * pointer.
 */
#include "proximitylink/mapping/ClosestPairMapping.h"
#include "sofa/helper/logging/Messaging.h"

#include <iostream>

namespace sofa {
namespace component {
namespace mapping {

// The matrices are only pointed to here, never read: those that are members of a derived class are
// not constructed yet. `m_js` is filled from `m_jacobians`, not from the moved parameter, so
// `m_jacobians` must be declared before it in the class.
template <class TMapping>
ClosestPairMapping<TMapping>::ClosestPairMapping(const char* indexPairsHelp, RecordsField recordsField,
                                                 ResizeReport resizeReport, std::vector<SparseJMatrix*> jacobians)
    : d_closests(this->initData(&d_closests, "closests", "ClosestStruct computed by ProjectionToMeshEngine")),
      d_indexPairs(this->initData(&d_indexPairs, "indexPairs", indexPairsHelp)),
      d_validPairs(this->initData(&d_validPairs, "validPairs", "Set of valid index pairs")),
      m_jacobians(std::move(jacobians)), m_js(m_jacobians.begin(), m_jacobians.end()), m_resizeReport(resizeReport)
{
    if (recordsField == RecordsField::AfterPairs) { // listed where these mappings have always listed it
        this->removeData(&d_closests);
        this->addData(&d_closests);
    }
}

// The branch is chosen at compile time because the single and multi mapping bases offer different
// accessors; an ordinary `if` would not compile for both. The pointer may be null, which
// `statesReady` checks.
template <class TMapping>
typename ClosestPairMapping<TMapping>::FromState* ClosestPairMapping<TMapping>::queryState() const
{
    if constexpr (isMulti)
        return m_from1;
    else
        return this->getFromModel();
}

template <class TMapping>
typename ClosestPairMapping<TMapping>::FromState* ClosestPairMapping<TMapping>::meshState() const
{
    return m_from2;
}

template <class TMapping>
typename ClosestPairMapping<TMapping>::ToState* ClosestPairMapping<TMapping>::outputState() const
{
    if constexpr (isMulti)
        return m_to;
    else
        return this->getToModel();
}

template <class TMapping>
bool ClosestPairMapping<TMapping>::statesReady() const
{
    return queryState() && outputState() && (!isMulti || meshState());
}

// Without a mesh state there is no size to compare with, so the largest index value stands in as
// the limit and record vertices pass the test. A derived mapping that reads mesh positions from
// elsewhere overrides this.
template <class TMapping>
std::size_t ClosestPairMapping<TMapping>::meshVertexLimit() const
{
    return m_from2 ? m_from2->getSize() : kUncheckedVertices;
}

template <class TMapping>
void ClosestPairMapping<TMapping>::init()
{
    Inherit::init(); // resolves the states
    if constexpr (isMulti) {
        // Cleared first so that a failed `init` leaves no pointer from an earlier one. With three
        // parents, for example, all stay null, `statesReady` is false and `reinit` leaves the
        // mapping inactive.
        m_from1 = m_from2 = nullptr;
        m_to = nullptr;
        const auto from = this->getFrom();
        const auto to = this->getTo();
        if (from.size() != 2) {
            this->serr << "must have two parents" << this->sendl;
        } else if (to.size() != 1) {
            this->serr << "must have one child" << this->sendl;
        } else {
            // Parent order matters: the first holds the query points, the second the mesh vertices
            // that the records index.
            m_from1 = from[0];
            m_from2 = from[1];
            m_to = to[0];
        }
    }
    reinit();
}

template <class TMapping>
void ClosestPairMapping<TMapping>::reinit()
{
    m_active = statesReady();
    // Record g describes pair g, so the two lists are only usable together when their lengths
    // agree.
    if (m_active && d_closests.getValue().size() != d_indexPairs.getValue().size()) {
        this->serr << "have you computed 'closests' with a 'BaseProjectionToMeshEngine'?" << this->sendl;
        m_active = false;
    }
    ToState* to = outputState();
    if (!to)
        return;
    // Emptied before the activity test, so an inactive mapping shows no stale output. It also
    // makes the size test in `resizeOut` succeed for a non-zero count, which then gives the
    // matrices their dimensions again.
    to->resize(0);
    if (!m_active)
        return;
    // A set but empty "validPairs" counts as absent here, unlike when mapping.
    resizeOut(d_validPairs.getValue().empty() ? d_indexPairs.getValue().size() : d_validPairs.getValue().size());
    core::objectmodel::BaseObject::reinit();
}

// Gives the output n entries and each Jacobian `rowsPerOutput` * n rows and three columns per
// parent point: 4 outputs from 10 query points make the first matrix `rowsPerOutput` * 4 by 30.
// The output state, and a parent for each Jacobian, must exist.
template <class TMapping>
void ClosestPairMapping<TMapping>::resizeOut(std::size_t n)
{
    const FromState* parents[2] = {queryState(), meshState()};
    bool resize = n != outputState()->getSize();
    // A parent can change size while n stays the same, so the columns are compared as well. Matrix
    // k belongs to parent k.
    for (std::size_t k = 0; k < m_jacobians.size(); ++k)
        resize = resize || m_jacobians[k]->cols() != long(3 * parents[k]->getSize());
    if (!resize) {
        // The dimensions still fit, so the old entries are dropped and the matrices can be filled
        // afresh.
        for (SparseJMatrix* J : m_jacobians)
            J->clear();
        return;
    }
    if (this->notMuted()) {
        if (m_resizeReport == ResizeReport::StandardOutput)
            std::cout << this->getName() << ": resizeOut=" << n << std::endl;
        else if (m_resizeReport == ResizeReport::InfoStream)
            this->sout << this->getName() << ": resizeOut=" << n << this->sendl;
    }
    outputState()->resize(n);
    for (std::size_t k = 0; k < m_jacobians.size(); ++k)
        m_jacobians[k]->resize(long(rowsPerOutput * n), long(3 * parents[k]->getSize()));
}

// Quiet variant of `selectAndReport`: the skipped count is discarded, so working out the force
// mask does not repeat the warning.
template <class TMapping>
std::vector<SelectedPair> ClosestPairMapping<TMapping>::selectPairs(std::size_t points, std::size_t vertices) const
{
    std::size_t skipped = 0;
    return selectClosestPairs(d_validPairs, d_indexPairs.getValue(), d_closests.getValue(), points, vertices, skipped);
}

template <class TMapping>
std::vector<SelectedPair> ClosestPairMapping<TMapping>::selectAndReport(std::size_t points, std::size_t vertices,
                                                                        bool checksVertices)
{
    std::size_t skipped = 0;
    auto selected =
        selectClosestPairs(d_validPairs, d_indexPairs.getValue(), d_closests.getValue(), points, vertices, skipped);
    // `checksVertices` only chooses the wording; the vertex test itself depends on `vertices`.
    if (skipped && checksVertices)
        msg_warning(this) << skipped << " closest pairs name no record, query point or mesh vertex: skipped";
    else if (skipped)
        msg_warning(this) << skipped << " closest pairs name no record or query point: skipped";
    return selected;
}

template <class TMapping>
void ClosestPairMapping<TMapping>::multiplyJ(typename Inherit::OutDataVecDeriv& out,
                                             const typename Inherit::InDataVecDeriv& in1,
                                             const typename Inherit::InDataVecDeriv* in2)
{
    if (!m_active || m_jacobians[0]->rows() == 0)
        return;
    // The first product overwrites `out` and the second adds to it, so they cannot be swapped. For
    // a distance with u = (0, 0, 1), a query point and its only mesh vertex (weight 1) both moving
    // 0.2 along z give 0.2 - 0.2 = 0.
    m_jacobians[0]->mult(out, in1);
    if (in2 && m_jacobians.size() > 1)
        m_jacobians[1]->addMult(out, *in2);
}

template <class TMapping>
void ClosestPairMapping<TMapping>::multiplyJT(typename Inherit::InDataVecDeriv& out1,
                                              typename Inherit::InDataVecDeriv* out2,
                                              const typename Inherit::OutDataVecDeriv& in)
{
    if (!m_active || m_jacobians[0]->rows() == 0)
        return;
    // Both products add, since a parent may already hold forces from other sources.
    m_jacobians[0]->addMultTranspose(out1, in);
    if (out2 && m_jacobians.size() > 1)
        m_jacobians[1]->addMultTranspose(*out2, in);
}

// Passes the mask from outputs back to the parent points they depend on. The selection is repeated
// because outputs are numbered after skipping: if pair 1 of 0, 1, 2 is dropped, output 1 belongs
// to pair 2.
template <class TMapping>
void ClosestPairMapping<TMapping>::updateForceMask()
{
    if (!m_active)
        return;
    const VecClosest& closests = d_closests.getValue();
    const auto selected = selectPairs(queryState()->getSize(), meshVertexLimit());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (!outputState()->forceMask.getEntry(i))
            continue;
        queryState()->forceMask.insertEntry(selected[i].point);
        // With a mesh state, every vertex of the record takes part in the Jacobian, so all of them
        // are marked, not just the nearest.
        if (FromState* mesh = meshState())
            for (const auto& iw : closests[selected[i].pair].indexWeights)
                mesh->forceMask.insertEntry(iw.first);
    }
}

// The member definitions live in this source file, so a mapping on another base needs its own line
// here or it will not link.
template class ClosestPairMapping<core::Mapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>>;
template class ClosestPairMapping<core::MultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>>;
template class ClosestPairMapping<core::Mapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>>;
template class ClosestPairMapping<core::MultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>>;

} // namespace mapping
} // namespace component
} // namespace sofa
