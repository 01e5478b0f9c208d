/*
 * Projects each source point onto the closest point of a mesh made of triangles, quads and edges,
 * searching the whole mesh instead of the neighbourhood of one vertex. A run of update refills one
 * record and one projected point per source, in source order. The vertex maps live in a local
 * projector and are rebuilt on each run, since normals and sides of vertex and edge results come
 * from them.
 */
#include "proximitylink/engine/PreciseProjectionToMeshEngine.h"
#include "proximitylink/engine/TopologyCheck.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
PreciseProjectionToMeshEngine<DataTypes>::PreciseProjectionToMeshEngine()
    : d_sourcePosition(initData(&d_sourcePosition, "sourcePosition", "source dofs to project")),
      d_targetPosition(initData(&d_targetPosition, "targetPosition", "mesh dofs")),
      d_triangles(initData(&d_triangles, "triangles", "mesh triangles")),
      d_quads(initData(&d_quads, "quads", "mesh quads")), d_edges(initData(&d_edges, "edges", "mesh edges")),
      d_parallel(initData(&d_parallel, true, "parallel", "use openmp parallelisation?")),
      d_output(initData(&d_output, "output", "closest primitives with weights, normal, distance")),
      d_projections(initData(&d_projections, "projections", "computed projections"))
{
    addAlias(&d_targetPosition, "position");
    addAlias(&d_output, "closests");
}

template <class DataTypes>
void PreciseProjectionToMeshEngine<DataTypes>::init()
{
    addInput(&d_sourcePosition);
    addInput(&d_targetPosition);
    addInput(&d_triangles);
    addInput(&d_quads);
    addInput(&d_edges);
    addOutput(&d_output);
    addOutput(&d_projections);
    // Runs a full update at once, so the inputs and outputs have to be registered before it.
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void PreciseProjectionToMeshEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
    update();
}

template <class DataTypes>
void PreciseProjectionToMeshEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("PreciseProjectionToMeshEngine");
    // Linked inputs are brought up to date before the references below are taken, so the loop sees
    // one consistent mesh.
    updateAllInputsIfDirty();
    cleanDirty();
    const VecCoord& sources = d_sourcePosition.getValue();
    const VecCoord& targets = d_targetPosition.getValue();
    const auto& triangles = d_triangles.getValue();
    const auto& quads = d_quads.getValue();
    const auto& edges = d_edges.getValue();
    const std::size_t n = sources.size();
    helper::WriteOnlyAccessor<Data<VecClosest>> output(d_output);
    helper::WriteOnlyAccessor<Data<VecCoord>> projections(d_projections);
    output.resize(n);
    projections.resize(n);
    // This only reports; the search skips a primitive that names a vertex beyond the targets, so
    // the loop can still run.
    reportBadPrimitives(this, targets.size(), triangles, quads, edges);

    // The maps are built before the loop, which then only reads them.
    Projector projector;
    projector.init(triangles, quads, edges);
    VecClosest& records = output.wref();
    VecCoord& points = projections.wref();
#pragma omp parallel for schedule(static) if (d_parallel.getValue())
    // The index is signed because older OpenMP versions reject unsigned loop variables. Each pass
    // writes only entry i of the two resized vectors, so the threads need no lock.
    for (long li = 0; li < long(n); ++li) {
        const std::size_t i = std::size_t(li);
        projector.getClosest(records[i], sources[i], targets, triangles, quads, edges);
        // For a source at (0,0,2) over a face in the plane z=0 with normal +z, dist is 2 and u is
        // (0,0,1), which gives (0,0,0). An invalid record has a zero dist and u, so the point
        // stays at its source.
        points[i] = sources[i] - records[i].u * records[i].dist;
    }
    sout << "updated" << sendl;
}

template class PreciseProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
