// The project document: members, the project file's reader and writer, validation.
#include "core/Project.h"

#include "core/Log.h"
#include "core/ModuleParameter.h"
#include "core/ProjectMembers.h"
#include "core/ProjectSave.h"
#include "core/XMLValidationProcess.h"
#include "sofamorva/SofaMorva.h"

#include "korpo/XmlUtil.h"

#include <QString>

#include <tinyxml2.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace morva {

namespace {

// The project directory: the parent of the file's absolute path.
fs::path projectDirectory(const std::string& projectFile)
{
    // From /w, a/../p.xml gives /w. Normalizing works on the text alone and does not resolve
    // symbolic links.
    return fs::absolute(projectFile).lexically_normal().parent_path();
}

std::string joined(const fs::path& directory, const char* relative)
{
    // Folder /w/p with ../m/a.mmd gives /w/m/a.mmd. An absolute second path replaces the folder.
    return (directory / relative).lexically_normal().string();
}

const char* childText(const tinyxml2::XMLElement* root, const char* name)
{
    // A missing element, one without text and one with empty text come out alike as null, so
    // read() has a single test for an unset entry.
    const tinyxml2::XMLElement* e = root->FirstChildElement(name);
    const char* text = e ? e->GetText() : nullptr;
    return text && *text ? text : nullptr;
}

} // namespace

Project::Project() : m(std::make_unique<Members>())
{
}

Project::Project(const std::string& projectFile) : Project()
{
    // Project() has completed by now, so if read() throws, the destructor still runs and
    // forgetProject() is called.
    read(projectFile);
}

// A scene must not reach a project that is gone.
Project::~Project()
{
    sofaMorva::forgetProject(this);
}

// Members are emptied in place, not replaced, so references to them given out by the accessors
// still refer to this project. Module parameters go back to their defaults.
void Project::clear()
{
    m->bodyDimDB.clear();
    m->model.clear();
    m->environment.clear();
    m->target.clear();
    m->anthropometricModel.clear();
    m->moduleParameter.setDefault();
}

// The file is validated against the DTD, then parsed, then handed to the members in turn. The
// model comes first because its metadata supplies the units for the environment and the targets.
void Project::read(const std::string& projectFile)
{
    // Comes before clear(), so a path refused here leaves the loaded project as it was. A file
    // that fails validation leaves the project without its old content.
    refuseZeroByte(projectFile);
    qCInfo(morvaApp()).noquote().nospace() << START << "Open project: " << projectFile;
    clear();
    validateXml(projectFile, "morva.dtd");
    const fs::path directory = projectDirectory(projectFile);

    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.LoadFile(projectFile.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
        clear();
        throw std::runtime_error("Failed to load project file: " + projectFile + "\n" +
                                 (doc.Error() ? doc.ErrorStr() : "no root element") + "\n");
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (const char* model = childText(root, "korpo"))
        _loadModel(joined(directory, model));

    m->environment.read(projectFile);
    m->environment.scaleEnvModels(m->model.metadata().lengthUnit());

    m->bodyDimDB.clear();
    if (const char* db = childText(root, "BodyDimDB"))
        m->bodyDimDB = joined(directory, db);

    // What the target reader refuses is left out of the project; say so rather than drop it unseen.
    const std::string problems = m->target.parseXml(root);
    if (!problems.empty())
        qCWarning(morvaApp()).noquote().nospace() << "Targets of " << projectFile << " left out:\n" << problems;
    // Length, mass and age are converted one by one. This must follow parseXml(), which brings in
    // the targets to convert.
    m->target.convertToUnit(m->model.metadata().lengthUnit());
    m->target.convertToUnit(m->model.metadata().massUnit());
    m->target.convertToUnit(m->model.metadata().ageUnit());

    m->anthropometricModel.parseXml(root);
    m->moduleParameter.parseXml(root);
    qCInfo(morvaApp()).noquote().nospace() << DONE;
}

// Builds the XML in memory and hands it with the model to ProjectSave. The model is saved beside
// the project under the project's stem, wherever it was loaded from: run.v1.xml gives run.v1.mmd.
void Project::write(const std::string& projectFile)
{
    refuseZeroByte(projectFile);
    qCInfo(morvaApp()).noquote().nospace() << START << "Save project: " << projectFile;
    const fs::path directory = projectDirectory(projectFile);
    const std::string modelName = fs::path(projectFile).stem().string() + ".mmd";

    tinyxml2::XMLDocument doc;
    // XML wants the declaration, the DOCTYPE and the root in this order. tinyxml2 has no DOCTYPE
    // node, so that line goes in as an unknown one.
    doc.InsertEndChild(doc.NewDeclaration());
    doc.InsertEndChild(doc.NewUnknown("DOCTYPE morva SYSTEM \"morva.dtd\""));
    tinyxml2::XMLElement* root = doc.NewElement("morva-project");
    doc.InsertEndChild(root);
    root->SetAttribute("version", projectFormatVersion().c_str());
    // A name without a folder: read() joins it to the project's own folder, so the two files can
    // be moved together.
    root->InsertNewChildElement("korpo")->SetText(modelName.c_str());
    m->environment.serializeXml(root, directory.string());
    m->target.serializeXml(root);
    // Written relative to the project folder, the form that joined() turns back into a full path.
    root->InsertNewChildElement("BodyDimDB")->SetText(korpo::relativePath(m->bodyDimDB, directory.string()).c_str());
    m->anthropometricModel.serialize(root);
    m->moduleParameter.serializeXml(root);

    // The project file and the model file replaced together: an interrupted save leaves both as
    // they were. Printed as korpo prints: carriage returns in names are escaped, or they would come
    // back as line feeds.
    ProjectSave save;
    save.addProjectFile(projectFile, korpo::xml::print(doc));
    // WhenPresent rewrites a mesh side file that already exists and creates none.
    save.addModel(m->model, (directory / modelName).string(), ProjectSave::SideFile::WhenPresent);
    save.commit();
    qCInfo(morvaApp()).noquote().nospace() << DONE;
}

// Returns normally for a valid file and throws otherwise, with the validator's output as the
// reason when the check could be started.
void Project::validateXml(const std::string& file, const std::string& dtdName)
{
    // Validations follow each other. Each has its own child-process object, made on the calling
    // thread: a QProcess may only be driven from the thread that owns it.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    XMLValidationProcess process;
    process.setInput(QString::fromStdString(file), QString::fromStdString(dtdName));
    if (!process.canBeStarted())
        throw std::runtime_error("File validity check cannot be started");
    if (!process.isValid())
        throw std::runtime_error(file + " is not valid\n" + process.readAllStandardOutput().toStdString());
}

// The reference points into the project's members and must not outlive the project; the same holds
// for the other accessors that return references.
korpo::HumanBodyModel& Project::model()
{
    return m->model;
}
const korpo::HumanBodyModel& Project::model() const
{
    return m->model;
}
korpo::EnvironmentModels& Project::environment()
{
    return m->environment;
}
const korpo::EnvironmentModels& Project::environment() const
{
    return m->environment;
}
korpo::TargetList& Project::target()
{
    return m->target;
}
const korpo::TargetList& Project::target() const
{
    return m->target;
}
const std::string& Project::bodyDimDBFileName() const
{
    return m->bodyDimDB;
}
void Project::setBodyDimDBFileName(std::string path)
{
    // Stored as given, without looking for the file.
    m->bodyDimDB = std::move(path);
}
ModuleParameter& Project::moduleParameter()
{
    return m->moduleParameter;
}
const ModuleParameter& Project::moduleParameter() const
{
    return m->moduleParameter;
}
anthropometricmodel::BodyGauge& Project::anthropometricModel()
{
    // read() and write() use the whole holder; callers get the gauge inside it.
    return m->anthropometricModel.bodyGauge();
}
const anthropometricmodel::BodyGauge& Project::anthropometricModel() const
{
    return m->anthropometricModel.bodyGauge();
}

bool Project::isGravityDefined() const
{
    return m->model.metadata().isGravityDefined();
}

unsigned int Project::targetSize() const
{
    return static_cast<unsigned int>(m->target.size());
}

} // namespace morva
