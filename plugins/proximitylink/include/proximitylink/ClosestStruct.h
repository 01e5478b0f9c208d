#pragma once

#include "proximitylink/ProjectToMesh.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

#include <cstddef>
#include <list>

namespace sofa {
namespace component {

/// The closest-primitive record over three-dimensional double coordinates.
typedef helper::ProjectToMesh<defaulttype::Vec3d, double>::ClosestStruct ClosestStruct;
/// "closests": one record per index pair.
typedef helper::vector<ClosestStruct> VecClosestStruct;
/// "indexPairs": (query point index, closest target index).
typedef helper::vector<defaulttype::Vec<2, int>> VecIndexPair;
/// "validPairs": positions of the kept pairs, in order, repetitions allowed.
typedef std::list<std::size_t> IndexList;

} // namespace component
} // namespace sofa
