#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <string>

#include "units/Units.h"

namespace morva {

namespace korpo {
class HumanBodyModel;
class EnvironmentModels;
class TargetList;
class InteractionControlPoint;
} // namespace korpo
namespace anthropometricmodel {
class BodyGauge;
}

class ModuleParameter;

// The document: one body model with its environment models, targets, body-dimension database
// path, module parameters and anthropometric model, and its project file (".mpj", document type
// "morva.dtd"). The model itself lives in a ".mmd" file beside the project file.
// Operations that touch files log START and DONE; they catch nothing, so every failure reaches the
// caller as an exception (std::runtime_error, or the body-model library's own).
class Project : public QObject
{
    Q_OBJECT
public:
    Project();
    explicit Project(const std::string& projectFile);
    ~Project() override;
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // Replaces the whole project by the file's content. On failure the project holds what was read
    // before the failure (a cleared project when the file itself is unusable).
    void read(const std::string& projectFile);
    // Writes the project file and then the model file "<project stem>.mmd" beside it, each complete
    // or not at all; when the project file cannot be written the model file is left untouched.
    void write(const std::string& projectFile);
    void clear();

    // Validates the file against a document type definition of the application folder; throws
    // "File validity check cannot be started", or "<file> is not valid" with xmllint's report.
    static void validateXml(const std::string& file, const std::string& dtdName);

    korpo::HumanBodyModel& model();
    const korpo::HumanBodyModel& model() const;
    korpo::EnvironmentModels& environment();
    const korpo::EnvironmentModels& environment() const;
    korpo::TargetList& target();
    const korpo::TargetList& target() const;
    const std::string& bodyDimDBFileName() const;
    void setBodyDimDBFileName(std::string path);
    ModuleParameter& moduleParameter();
    const ModuleParameter& moduleParameter() const;
    // The anthropometric model; reading the project does not attach it to the body model
    // (BodyGauge::setModel does).
    anthropometricmodel::BodyGauge& anthropometricModel();
    const anthropometricmodel::BodyGauge& anthropometricModel() const;

    Q_INVOKABLE bool isGravityDefined() const;
    Q_INVOKABLE unsigned int targetSize() const;

    // --- operations on the open project's parts
    void loadModel(const std::string& modelFile);
    // Writes the model file and, beside it, its mesh as a VTK unstructured grid ("<stem>.vtu").
    void saveModel(const std::string& modelFile);
    // Builds the model from a native solver model through its model-rules file.
    void importModel(const std::string& modelRulesFile);
    void exportModel(const std::string& directory);
    void loadMetadata(const std::string& file, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                      bool contact, bool joint, bool anatomicalJoint, bool controlpoint, bool korpoParameter);
    void saveMetadata(const std::string& file, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                      bool contact, bool joint, bool controlpoint, bool korpoParameter);
    void loadTarget(const std::string& targetFile);
    void saveTarget(const std::string& targetFile) const;
    void addEnvironment(const std::string& name, const std::string& modelFile, const std::string& formatRulesFile,
                        units::Length lengthUnit);
    void reloadFEMesh();
    void setCurrentModel(const std::string& name);
    void renameCurrentModel(const std::string& name);
    // Appends, for each pair (target name -> source control-point set) in key order, the source
    // set's points and the matching target points, with their bone, skin and nugget values.
    void collectControlPoints(korpo::InteractionControlPoint& source, korpo::InteractionControlPoint& target,
                              std::map<std::string, std::string> pairs);

private:
    struct Members;
    void _loadModel(const std::string& modelFile);

    std::unique_ptr<Members> m;
};

} // namespace morva
