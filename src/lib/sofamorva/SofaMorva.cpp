/*
 * Holds the one project that the SOFA components share, and computes rigid body data and envelope
 * indices from its model. The parts are set together and read through accessors that throw while
 * no project is set, so callers either test hasProject() first or handle the exception. The
 * accessors return references into the project's parts, which must therefore outlive their use.
 */
#include "sofamorva/SofaMorva.h"
#include "sofamorva/EntityEnvelopeMesh.h"

#include "korpo/HumanBodyModel.h"

#include "sofa/helper/GenerateRigid.h"

#include <stdexcept>

namespace sofaMorva {

namespace {
ProjectParts& shared()
{
    // A local static is built on first use, so it is ready even for callers that run during static
    // initialization.
    static ProjectParts parts;
    return parts;
}
} // namespace

void setProjectParts(ProjectParts parts)
{
    shared() = std::move(parts);
}

void forgetProject(const Project* p)
{
    // Only the current project is dropped: if B has replaced A, a late call for A leaves B in
    // place.
    if (p && shared().project == p)
        shared() = ProjectParts();
}

bool hasProject()
{
    return shared().project != nullptr;
}

Project& project()
{
    if (!shared().project)
        throw std::runtime_error("SofaMorva: no project set");
    return *shared().project;
}

morva::korpo::HumanBodyModel& projectModel()
{
    // Called for its exception alone, so that the model pointer is not followed without a project.
    project();
    return *shared().model;
}

morva::korpo::EnvironmentModels& projectEnvironment()
{
    project();
    return *shared().environment;
}

double projectParameter(const std::string& module, const std::string& key)
{
    project();
    return shared().parameter(module, key);
}

std::vector<double> generateRigid(const morva::korpo::HumanBodyModel& model, const std::string& entityName,
                                  double density)
{
    EntityEnvelopeMesh mesh(model.metadata(), model.fem(), entityName);
    for (const auto& face : model.metadata().entity(entityName).getEnvelopElements(model.fem())) {
        morva::korpo::Element2D e;
        e.set(face);
        mesh.addFace(e);
    }
    sofa::helper::GenerateRigidInfo info;
    // Unit scale and zero rotation keep the mesh in model coordinates.
    sofa::helper::generateRigid(info, &mesh, entityName, density, sofa::defaulttype::Vec3d(1, 1, 1),
                                sofa::defaulttype::Vec3d(0, 0, 0));
    std::vector<double> r;
    // Layout: mass, 3 for the centre of mass, 3 principal inertias, 4 for the rotation, 6 for the
    // inertia matrix, so 1 + 3 + 3 + 4 + 6 = 17.
    r.reserve(17);
    r.push_back(info.mass);
    for (int k = 0; k < 3; ++k)
        r.push_back(info.com[k]);
    for (int k = 0; k < 3; ++k)
        r.push_back(info.principalInertia[k]);
    for (int k = 0; k < 4; ++k)
        r.push_back(info.inertia_rotation[k]);
    // Only the upper triangle is stored, row by row: 00, 01, 02, 11, 12, 22.
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            r.push_back(info.inertia[i][j]);
    return r;
}

std::vector<unsigned int> getEntityNodesIndex(const std::string& entityName, unsigned int groupId)
{
    const morva::korpo::HumanBodyModel& model = projectModel();
    const auto& entity = model.metadata().entity(entityName);
    const auto& group = model.fem().getGroupNode(groupId).get();
    const auto& index = entity.getEnvelopNodesToIndexMap(model.fem());
    std::vector<unsigned int> r;
    r.reserve(group.size());
    for (auto id : group) {
        // The result keeps the group's order, and one node outside the envelope fails the whole
        // call instead of shifting the later entries.
        const auto it = index.find(id);
        if (it == index.end())
            throw std::runtime_error("Missing node " + std::to_string(id) + " in the envelope of entity " + entityName +
                                     ", included in group " + std::to_string(groupId));
        r.push_back(it->second);
    }
    return r;
}

} // namespace sofaMorva
