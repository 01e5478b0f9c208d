#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace sofa {
namespace component {
namespace engine {

/// Base of the engines that filter closest-pair records: "input" records in, "output" kept
/// indices out. Filters add their own inputs through `addFilterInputs`; `init` declares them
/// between "input" and the output, as scenes list them.
template <class DataTypes>
class ClosestFilterEngine : public core::DataEngine
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(ClosestFilterEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    void init() override;
    void reinit() override;

    Data<VecClosest> d_input;
    Data<IndexList> d_output;

protected:
    ClosestFilterEngine();

    /// Declares the inputs of the filter other than "input".
    virtual void addFilterInputs() {}
    /// Moves fields to the end of the field list, so that a filter's own fields stay between
    /// "input" and the fields declared after them.
    void moveFieldsLast(std::initializer_list<core::objectmodel::BaseData*> fields);
};

/// A filter that examines records through index pairs: the candidates are the entries of
/// "validPairs" when it is set, else every pair of "indexPairs" in order.
template <class DataTypes>
class ClosestPairFilterEngine : public ClosestFilterEngine<DataTypes>
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(ClosestPairFilterEngine, DataTypes),
                        SOFA_TEMPLATE(ClosestFilterEngine, DataTypes))
    typedef typename Inherit1::Real Real;
    typedef typename Inherit1::Closest Closest;

    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;

protected:
    ClosestPairFilterEngine();

    void addFilterInputs() override;

    /// Brings the inputs up to date, cleans the engine and returns the candidates that have a
    /// record, in candidate order (candidates beyond the records are skipped).
    std::vector<std::size_t> takeCandidates();
};

/// Keeps, in candidate order, the pairs whose distance satisfies `Keep`.
template <class DataTypes, class Keep>
class ClosestSignFilterEngine : public ClosestPairFilterEngine<DataTypes>
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE2(ClosestSignFilterEngine, DataTypes, Keep),
                        SOFA_TEMPLATE(ClosestPairFilterEngine, DataTypes))

    void update() override;
};

/// Sign predicates: zero passes both, NaN neither.
struct NonNegativeDistance
{
    template <class Real>
    bool operator()(Real d) const
    {
        return d >= 0;
    }
};
struct NonPositiveDistance
{
    template <class Real>
    bool operator()(Real d) const
    {
        return d <= 0;
    }
};

extern template class ClosestFilterEngine<defaulttype::Vec3dTypes>;
extern template class ClosestPairFilterEngine<defaulttype::Vec3dTypes>;
extern template class ClosestSignFilterEngine<defaulttype::Vec3dTypes, NonNegativeDistance>;
extern template class ClosestSignFilterEngine<defaulttype::Vec3dTypes, NonPositiveDistance>;

} // namespace engine
} // namespace component
} // namespace sofa
