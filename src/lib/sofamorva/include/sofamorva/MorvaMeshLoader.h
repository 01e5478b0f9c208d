#pragma once

#include "sofa/core/loader/MeshLoader.h"
#include "sofa/helper/accessor.h"

#include <map>
#include <memory>
#include <string>

namespace morva {
namespace korpo {
class Element1D;
class Element2D;
class Element3D;
class FEModel;
class Node;
} // namespace korpo
} // namespace morva

namespace sofa {
namespace component {
namespace loader {

// Loads geometry from the shared project's body model instead of a file: some entities (whole or
// their 2D envelope), an environment model, a landmark's nodes, the whole model or all its nodes.
// "positionId" gives the body-model node id of every position, for an exporter to write back.
class MorvaMeshLoader : public core::loader::MeshLoader
{
    SOFA_CLASS(MorvaMeshLoader, core::loader::MeshLoader)
public:
    MorvaMeshLoader();
    ~MorvaMeshLoader() override;

    bool canLoad() override;
    bool load() override;

    Data<bool> d_loadModel;
    Data<bool> d_envelopOnly;
    Data<bool> d_loadAllNodes;
    Data<helper::vector<std::string>> d_entityNames;
    Data<std::string> d_environmentName;
    Data<std::string> d_landmarkName;
    Data<helper::vector<unsigned int>> d_positionId;

protected:
    void loadEntity(const std::string& name, bool envelopOnly);
    void loadEnvironment(const std::string& name);
    void loadLandmark(const std::string& name);
    void loadModel();
    void loadAllNodes();
    void addElement1D(const morva::korpo::Element1D& e, bool addNodes);
    void addElement2D(const morva::korpo::Element2D& e, const morva::korpo::FEModel& fem, bool addNodes);
    void addElement3D(const morva::korpo::Element3D& e, bool addNodes);
    void addNode(const morva::korpo::Node& n);

private:
    struct Load; // the write handles and node map of one load
    std::unique_ptr<Load> m_load;
};

} // namespace loader
} // namespace component
} // namespace sofa
