/*
 * Keeps a row-major Eigen matrix of scalars and applies it to vectors whose entries are blocks.
 * Scalar row r belongs to component r % NOut of entry r / NOut, and columns are split the same way
 * with NIn. mult and addMult prepare the output and share accumulate, while addMultTranspose walks
 * the same rows and scatters into the columns, so no transposed matrix is built. After filling by
 * rows, finalize has to run before any product or element read.
 */
#pragma once

#include "sofa/core/objectmodel/Data.h"
#include "sofa/defaulttype/BaseMatrix.h"

#include <Eigen/SparseCore>

namespace sofa {
namespace component {
namespace linearsolver {

/// Sparse matrix mapping derivatives of `InDataTypes` to derivatives of `OutDataTypes` (a
/// Jacobian), stored row-major in compressed form. Filled in order: `resize`, then for each row
/// in increasing order `beginRow` and `insertBack` by increasing column, then `finalize`.
/// Rows and columns count scalar entries (three per Vec3d).
template <class InDataTypes, class OutDataTypes>
class EigenSparseMatrix : public defaulttype::BaseMatrix
{
public:
    typedef typename OutDataTypes::Real Real;
    typedef Eigen::SparseMatrix<Real, Eigen::RowMajor> CompressedMatrix;
    typedef typename InDataTypes::VecDeriv InVecDeriv;
    typedef typename OutDataTypes::VecDeriv OutVecDeriv;
    enum { NIn = InDataTypes::deriv_total_size, NOut = OutDataTypes::deriv_total_size };

    CompressedMatrix compressedMatrix;

    /// Resizes and empties the matrix.
    void resize(Index rows, Index cols) override
    {
        compressedMatrix.resize(rows, cols);
        compressedMatrix.setZero();
    }
    // Drops the entries but keeps the dimensions.
    void clear() override { compressedMatrix.setZero(); }
    Index rows() const { return compressedMatrix.rows(); }
    Index cols() const { return compressedMatrix.cols(); }
    Index rowSize() const override { return rows(); }
    Index colSize() const override { return cols(); }

    // Has to be called for each row in turn, even for an empty row that comes before a filled one,
    // because a row's storage starts where the previous one ended. Empty rows at the end are
    // completed by finalize.
    void beginRow(Index row) { compressedMatrix.startVec(row); }
    void insertBack(Index row, Index col, Real value) { compressedMatrix.insertBack(row, col) = value; }
    void finalize() { compressedMatrix.finalize(); }

    // An entry that is not stored reads as zero.
    SReal element(Index i, Index j) const override { return compressedMatrix.coeff(i, j); }
    // An absent entry is inserted, which can take the matrix out of compressed form. The products
    // still work then, but filling with beginRow and insertBack has to start again from resize.
    void set(Index i, Index j, double v) override { compressedMatrix.coeffRef(i, j) = Real(v); }
    void add(Index i, Index j, double v) override { compressedMatrix.coeffRef(i, j) += Real(v); }

    /// out = J in.
    void mult(Data<OutVecDeriv>& out, const Data<InVecDeriv>& in) const
    {
        auto* o = out.beginWriteOnly();
        // The division rounds up so that a partly used last block still gets an entry: 7 rows with
        // NOut 3 give (7 + 2) / 3 = 3 entries.
        o->assign(std::size_t((rows() + NOut - 1) / NOut), typename OutDataTypes::Deriv());
        accumulate(*o, in.getValue());
        out.endEdit();
    }
    /// out += J in.
    void addMult(Data<OutVecDeriv>& out, const Data<InVecDeriv>& in) const
    {
        auto* o = out.beginEdit();
        // Grows the output only when it is too short and never cuts it, so existing values stay
        // and are added to.
        if (o->size() * NOut < std::size_t(rows()))
            o->resize(std::size_t((rows() + NOut - 1) / NOut));
        accumulate(*o, in.getValue());
        out.endEdit();
    }
    /// in += J^T out.
    void addMultTranspose(Data<InVecDeriv>& in, const Data<OutVecDeriv>& out) const
    {
        auto* r = in.beginEdit();
        if (r->size() * NIn < std::size_t(cols()))
            r->resize(std::size_t((cols() + NIn - 1) / NIn));
        const OutVecDeriv& o = out.getValue();
        for (Index row = 0; row < compressedMatrix.outerSize(); ++row) {
            // Rows only increase, so once one lies past the end of the vector all later ones do
            // too; the missing entries count as zero.
            if (std::size_t(row / NOut) >= o.size())
                break;
            // With NOut 3, row 4 reads component 1 of entry 1. Each stored value of the row then
            // adds its share of this scalar to its own column.
            const Real f = o[std::size_t(row / NOut)][row % NOut];
            for (typename CompressedMatrix::InnerIterator it(compressedMatrix, row); it; ++it)
                (*r)[std::size_t(it.col() / NIn)][it.col() % NIn] += it.value() * f;
        }
        in.endEdit();
    }

private:
    void accumulate(OutVecDeriv& o, const InVecDeriv& in) const
    {
        // Expects `o` to cover all rows, which both callers ensure beforehand. Columns past the
        // end of `in` are skipped, as if those inputs were zero.
        for (Index row = 0; row < compressedMatrix.outerSize(); ++row)
            for (typename CompressedMatrix::InnerIterator it(compressedMatrix, row); it; ++it)
                if (std::size_t(it.col() / NIn) < in.size())
                    o[std::size_t(row / NOut)][row % NOut] +=
                        it.value() * in[std::size_t(it.col() / NIn)][it.col() % NIn];
    }
};

} // namespace linearsolver
} // namespace component
} // namespace sofa
