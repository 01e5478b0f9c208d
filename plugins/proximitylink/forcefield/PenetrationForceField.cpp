/*
 * Applies a one-dimensional penalty force that pushes each position up towards the proximity
 * value, with optional viscous damping and display colours. getStiffness gives the stiffness for a
 * position and velocity, and addForce turns it into forces while storing their derivative in K.
 * The later addDForce and addKToMatrix calls reuse that K, so addForce has to run first for the
 * current state. The damping matrix B comes from reinit instead, and the compliance matrix is
 * computed afresh on request.
 */
#include "proximitylink/forcefield/PenetrationForceField.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace forcefield {

template <class DataTypes>
PenetrationForceField<DataTypes>::PenetrationForceField(core::behavior::MechanicalState<DataTypes>* mm)
    : Inherit(mm),
      d_hardStiffness(this->initData(&d_hardStiffness, Real(1e10), "hardStiffness", "Stiffness when position <0.")),
      d_separatingStiffness(this->initData(&d_separatingStiffness, Real(0), "separatingStiffness",
                                           "used instead of hardStiffness when velocity >0.")),
      d_proximity(this->initData(&d_proximity, Real(0), "proximity", "Position value above which stiffness=0.")),
      d_damping(this->initData(&d_damping, Real(0), "damping", "uniform viscous damping.")),
      d_colors(this->initData(&d_colors, "colors", "output colors depending on stiffness.", true, true)),
      d_computeColors(
          this->initData(&d_computeColors, false, "computeColors", "compute output colors depending on stiffness."))
{
    // By default the component acts as a stiffness, through its forces and K, and not as a
    // compliance.
    this->isCompliance.setValue(false);
}

template <class DataTypes>
void PenetrationForceField<DataTypes>::init()
{
    Inherit::init();
    if (!this->mstate)
        this->serr << "init(), no mstate !" << this->sendl;
    reinit();
}

// B is filled here alone, so a new damping value or number of points reaches addDForce and
// addBToMatrix only after another reinit. Without a mechanical state n is 0 and the matrices stay
// empty.
template <class DataTypes>
void PenetrationForceField<DataTypes>::reinit()
{
    const long n = this->mstate ? long(this->mstate->getSize()) : 0;
    const Real damping = d_damping.getValue();
    if (damping > 0) {
        B.resize(n, n);
        for (long i = 0; i < n; ++i) {
            B.beginRow(i);
            // The entry is negative because B is the derivative of the force -damping * v with
            // respect to v.
            B.insertBack(i, i, -damping);
        }
        B.finalize();
    } else {
        B.resize(0, 0);
    }
    reset();
}

template <class DataTypes>
void PenetrationForceField<DataTypes>::reset()
{
    helper::WriteOnlyAccessor<Data<helper::vector<RGBAColor>>> colors(d_colors);
    colors.clear();
    core::objectmodel::BaseObject::reset();
}

// The stiffness is full below 0, fades linearly across the band from 0 to proximity and is 0
// beyond. With a stiffness of 100 and a proximity of 2, x = 0.5 gives (1 - 0.25) * 100 = 75. A
// velocity of exactly 0 counts as not separating and takes hardStiffness.
template <class DataTypes>
typename PenetrationForceField<DataTypes>::Real PenetrationForceField<DataTypes>::getStiffness(Real x, Real v) const
{
    const Real s = v > 0 ? d_separatingStiffness.getValue() : d_hardStiffness.getValue();
    const Real proximity = d_proximity.getValue();
    if (x < 0)
        return s;
    // With a proximity of 0 this test cannot pass, since x is at least 0 here, so the division
    // never sees a zero.
    if (x < proximity)
        return (1 - x / proximity) * s;
    return 0;
}

template <class DataTypes>
typename PenetrationForceField<DataTypes>::RGBAColor PenetrationForceField<DataTypes>::getColor(Real x, Real v) const
{
    const Real proximity = d_proximity.getValue();
    if (x > proximity)
        return RGBAColor(1, 1, 0, 1);
    if (x < proximity / 5)
        return RGBAColor(1, 0, 0, 1);
    if (v > Real(1e-5))
        return RGBAColor(0, 1, 0, 1);
    return RGBAColor(1, 0.7f, 0, 1);
}

template <class DataTypes>
void PenetrationForceField<DataTypes>::addForce(const core::MechanicalParams*, DataVecDeriv& dF, const DataVecCoord& dX,
                                                const DataVecDeriv& dV)
{
    const VecCoord& x = dX.getValue();
    const VecDeriv& v = dV.getValue();
    VecDeriv& f = *dF.beginEdit();
    const std::size_t n = x.size();
    if (f.size() < n)
        f.resize(n);
    const Real proximity = d_proximity.getValue();
    // A missing velocity counts as 0, so a state without velocities uses hardStiffness and gets no
    // damping.
    auto velocity = [&](std::size_t i) { return i < v.size() ? v[i][0] : Real(0); };
    K.resize(long(n), long(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Rows are started in increasing order, even those left empty by the continue below,
        // because the compressed matrix is filled sequentially.
        K.beginRow(long(i));
        const Real k = getStiffness(x[i][0], velocity(i));
        if (k == 0)
            continue;
        // Across the band the force s (p - x)^2 / p varies twice as fast as k: K holds the
        // derivative, so that implicit steps see the force they integrate.
        const bool inBand = x[i][0] >= 0;
        // For a stiffness of 100, a proximity of 2 and x = 0.5, k is 75, the force is 1.5 * 75 =
        // 112.5 and the stored derivative is -150. Below 0 the force is linear in x, so -k is
        // exact.
        K.insertBack(long(i), long(i), inBand ? -2 * k : -k);
        f[i][0] -= (x[i][0] - proximity) * k;
    }
    K.finalize();
    const Real damping = d_damping.getValue();
    // Damping acts on all points, including those beyond proximity that receive no penalty force.
    if (damping > 0)
        for (std::size_t i = 0; i < n; ++i)
            f[i][0] -= damping * velocity(i);
    dF.endEdit();
    if (d_computeColors.getValue()) {
        helper::WriteOnlyAccessor<Data<helper::vector<RGBAColor>>> colors(d_colors);
        colors.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            colors[i] = getColor(x[i][0], velocity(i));
    }
}

namespace {
// df += factor * M dx for a diagonal matrix M.
template <class Matrix, class VecDeriv, class Real>
void addDiagonalProduct(VecDeriv& df, const Matrix& m, const VecDeriv& dx, Real factor)
{
    // Entries outside either vector are skipped, so a matrix sized for another number of points
    // causes no access out of bounds.
    for (long row = 0; row < m.compressedMatrix.outerSize(); ++row)
        for (typename Matrix::CompressedMatrix::InnerIterator it(m.compressedMatrix, row); it; ++it)
            if (std::size_t(it.col()) < dx.size() && std::size_t(row) < df.size())
                df[std::size_t(row)][0] += factor * it.value() * dx[std::size_t(it.col())][0];
}

// The offset moves the local block to its place in the global matrix: with offset 6, the entry of
// row 2 is added at (8, 8).
template <class Matrix>
void addToGlobal(defaulttype::BaseMatrix* global, const Matrix& m, SReal factor, unsigned int offset)
{
    for (long row = 0; row < m.compressedMatrix.outerSize(); ++row)
        for (typename Matrix::CompressedMatrix::InnerIterator it(m.compressedMatrix, row); it; ++it)
            global->add(long(offset) + row, long(offset) + it.col(), factor * it.value());
}
} // namespace

template <class DataTypes>
void PenetrationForceField<DataTypes>::addDForce(const core::MechanicalParams* mparams, DataVecDeriv& dDf,
                                                 const DataVecDeriv& dDx)
{
    const VecDeriv& dx = dDx.getValue();
    VecDeriv& df = *dDf.beginEdit();
    // This factor combines the stiffness factor with rayleighStiffness times the damping factor,
    // so Rayleigh damping needs no separate product.
    const Real c = Real(mparams->kFactorIncludingRayleighDamping(this->rayleighStiffness.getValue()));
    if (c != 0)
        addDiagonalProduct(df, K, dx, c);
    if (d_damping.getValue() > 0)
        addDiagonalProduct(df, B, dx, Real(mparams->bFactor()));
    dDf.endEdit();
}

template <class DataTypes>
void PenetrationForceField<DataTypes>::addKToMatrix(defaulttype::BaseMatrix* matrix, SReal kFact, unsigned int& offset)
{
    addToGlobal(matrix, K, kFact, offset);
}

template <class DataTypes>
void PenetrationForceField<DataTypes>::addBToMatrix(defaulttype::BaseMatrix* matrix, SReal bFact, unsigned int& offset)
{
    addToGlobal(matrix, B, bFact, offset);
}

// The result points to the member C, which the next call overwrites; the caller must not delete
// it. Positions and velocities are read from the state, so no earlier addForce is needed.
template <class DataTypes>
const defaulttype::BaseMatrix* PenetrationForceField<DataTypes>::getComplianceMatrix(const core::MechanicalParams*)
{
    if (!this->mstate)
        return nullptr;
    const auto x = this->mstate->readPositions();
    const auto v = this->mstate->readVelocities();
    const long n = long(x.size());
    C.resize(n, n);
    for (long i = 0; i < n; ++i) {
        const Real k = getStiffness(x[std::size_t(i)][0], std::size_t(i) < v.size() ? v[std::size_t(i)][0] : Real(0));
        C.beginRow(i);
        // The entry is the inverse stiffness, 1e-10 for a stiffness of 1e10. A zero stiffness has
        // no inverse, so 1000 is stored instead and the diagonal stays finite.
        C.insertBack(i, i, k != 0 ? 1 / k : Real(1000));
    }
    C.finalize();
    return &C;
}

template class PenetrationForceField<defaulttype::Vec1dTypes>;

} // namespace forcefield
} // namespace component
} // namespace sofa
