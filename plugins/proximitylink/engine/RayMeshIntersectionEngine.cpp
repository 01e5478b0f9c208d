/*
 * Casts one ray from each source point against the triangles and quads of a mesh and stores the
 * nearest or farthest hit, with the point it gives. An update first finds out whether the mesh
 * changed, then refreshes the inputs, and rebuilds the octree only if that method is selected and
 * the last one is out of date. Moving sources or directions therefore reuses the octree, while
 * brute force tests the lists directly.
 */
#include "proximitylink/engine/RayMeshIntersectionEngine.h"
#include "proximitylink/engine/TopologyCheck.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

#include <algorithm>

namespace sofa {
namespace component {
namespace engine {

namespace {
// The position in this list is the id that update compares with 1 to choose the octree, so the
// order of the entries matters.
helper::OptionsGroup methodOptions()
{
    helper::OptionsGroup g{"0 - Brute force", "1 - Octree"};
    g.setSelectedItem(1u);
    return g;
}
} // namespace

template <class DataTypes>
RayMeshIntersectionEngine<DataTypes>::RayMeshIntersectionEngine()
    : d_sourcePosition(initData(&d_sourcePosition, "sourcePosition", "source dofs to project")),
      d_directions(initData(&d_directions, "directions", "project direction(s)")),
      d_targetPosition(initData(&d_targetPosition, "targetPosition", "mesh dofs")),
      d_triangles(initData(&d_triangles, "triangles", "mesh triangles")),
      d_quads(initData(&d_quads, "quads", "mesh quads")),
      d_maximizeDistances(
          initData(&d_maximizeDistances, false, "maximizeDistances", "distance maximization insted of minimization?")),
      d_parallel(initData(&d_parallel, true, "parallel", "use openmp parallelisation?")),
      d_method(initData(&d_method, methodOptions(), "method", "method")),
      d_output(initData(&d_output, "output", "closest primitives with weights, normal, distance")),
      d_projections(initData(&d_projections, "projections", "computed projections"))
{
    addAlias(&d_targetPosition, "position");
    addAlias(&d_output, "closests");
}

template <class DataTypes>
void RayMeshIntersectionEngine<DataTypes>::init()
{
    addInput(&d_sourcePosition);
    addInput(&d_directions);
    addInput(&d_targetPosition);
    addInput(&d_triangles);
    addInput(&d_quads);
    addInput(&d_maximizeDistances);
    addInput(&d_method);
    addOutput(&d_output);
    addOutput(&d_projections);
    // Just the Data that shape the octree are tracked. This has to precede reinit, whose update
    // already queries the tracker.
    trackData(d_targetPosition);
    trackData(d_triangles);
    trackData(d_quads);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void RayMeshIntersectionEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
    update();
}

template <class DataTypes>
void RayMeshIntersectionEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("RayMeshIntersectionEngine");
    // This must be read before cleanDirty, which also resets the tracker; afterwards a mesh change
    // would go unnoticed and the old octree would be kept.
    const bool meshChanged =
        m_dataTracker.isDirty(d_targetPosition) || m_dataTracker.isDirty(d_triangles) || m_dataTracker.isDirty(d_quads);
    if (this->notMuted())
        sout << getName() << ": update, targetdirty=" << (meshChanged ? 1 : 0) << sendl;
    updateAllInputsIfDirty();
    cleanDirty();
    // The flag is cleared even under brute force, so a later switch to the octree builds it from
    // the current mesh.
    if (meshChanged)
        m_octreeBuilt = false;

    const VecCoord& sources = d_sourcePosition.getValue();
    const VecCoord& directions = d_directions.getValue();
    const VecCoord& targets = d_targetPosition.getValue();
    const auto& triangles = d_triangles.getValue();
    const auto& quads = d_quads.getValue();
    const bool maximize = d_maximizeDistances.getValue();
    const std::size_t n = sources.size();
    helper::WriteOnlyAccessor<Data<VecClosest>> output(d_output);
    helper::WriteOnlyAccessor<Data<VecCoord>> projections(d_projections);
    output.resize(n);
    projections.resize(n);
    // Bad primitives are reported once per mesh change, not on each update. The edge list is empty
    // because rays are tested against faces alone.
    if (meshChanged)
        reportBadPrimitives(this, targets.size(), triangles, quads, typename Projector::SeqEdges());

    if (directions.empty()) {
        // Nothing to cast along: every ray misses rather than reading a direction that is not there.
        if (n)
            msg_error(this) << "no direction given: " << n << " rays left without a hit";
        // With a null direction and zero distance in each record, the projection is the source
        // itself.
        for (std::size_t i = 0; i < n; ++i) {
            Projector::setInvalid(output[i]);
            output[i].isPlane = true;
            projections[i] = sources[i];
        }
        // Leaving here keeps m_octreeBuilt false after a mesh change, so the octree is built once
        // directions arrive.
        return;
    }

    const bool useOctree = d_method.getValue().getSelectedId() == 1;
    if (useOctree && !m_octreeBuilt) {
        // The octree handles triangles only, so each quad is appended as two halves: (4,5,6,7)
        // becomes (4,5,6) and (4,6,7), the same split that brute force uses.
        meshTriangles = triangles;
        for (const auto& q : quads) {
            meshTriangles.push_back({q[0], q[1], q[2]});
            meshTriangles.push_back({q[0], q[2], q[3]});
        }
        // The octree holds addresses, not copies: meshTriangles must stay alive and unchanged for
        // as long as the octree is used, and a change of the positions leads to a rebuild.
        octree.octreeTriangles = &meshTriangles;
        octree.octreePos = &targets;
        octree.buildOctree();
        m_octreeBuilt = true;
    }

    const Projector projector;
    // Directions are known to be non-empty here; otherwise the unsigned subtraction would wrap
    // around.
    const std::size_t lastDirection = directions.size() - 1;
    VecClosest& records = output.wref();
    VecCoord& points = projections.wref();
#pragma omp parallel for schedule(static) if (d_parallel.getValue())
    for (long li = 0; li < long(n); ++li) {
        const std::size_t i = std::size_t(li);
        // Sources beyond the list reuse the last direction. With 3 directions and 5 sources,
        // sources 3 and 4 take direction 2, and a single direction serves all rays.
        const Coord& direction = directions[std::min(i, lastDirection)];
        if (useOctree)
            projector.getRayIntersection(records[i], sources[i], direction, targets, octree, maximize);
        else
            projector.getRayIntersection(records[i], sources[i], direction, targets, triangles, quads, maximize);
        points[i] = sources[i] - records[i].u * records[i].dist;
    }
}

template class RayMeshIntersectionEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
