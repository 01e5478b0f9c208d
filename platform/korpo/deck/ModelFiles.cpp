// Building a model from a solver deck (model rules + format rules) and exporting it back.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "korpo/FormatRules.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/ModelSource.h"
#include "korpo/KeywordDeck.h"
#include "korpo/XmlUtil.h"

namespace fs = std::filesystem;

namespace morva {
namespace korpo {

namespace {
// A path of a rules file: relative to the rules file's folder, else to the search folder.
// `fail` reports a path no file system takes (too long as a whole or in one name).
template <class Fail>
std::string resolve(const std::string& p, const std::string& rulesFile, const std::string& searchDir, Fail fail)
{
    // The length checks run before the absolute-path branch, so they cover absolute paths as well
    // as relative ones, and before any lookup on disk.
    fs::path path(p);
    if (p.size() >= 4096)
        fail("names a path of " + std::to_string(p.size()) + " characters, too long for a file");
    for (const fs::path& part : path)
        if (part.native().size() > 255)
            fail("names a path with a name of " + std::to_string(part.native().size()) + " characters, too long");
    if (path.is_absolute())
        return path.lexically_normal().string();
    // With an error code, a lookup the system refuses counts as not found instead of throwing, so
    // the next candidate is still tried.
    std::error_code ec;
    const fs::path local = fs::absolute(rulesFile).parent_path() / path;
    if (fs::exists(local, ec) || searchDir.empty())
        return local.lexically_normal().string();
    const fs::path other = fs::absolute(searchDir) / path;
    // When neither folder holds the file, the path beside the rules file is returned, so a later
    // open error names that place.
    return (fs::exists(other, ec) ? other : local).lexically_normal().string();
}

// Groups made after the import (entities defined in the metadata editor) are not in the
// deck: they carry over to the reloaded mesh when everything they list is still there.
template <class G, class C, class Has>
void keepGroups(const C& from, C& to, Has has)
{
    // An id the reloaded deck already uses wins over the old group. One missing member drops the
    // whole group: nodes 1, 2, 3 with 3 gone carries nothing over. An empty group passes the test
    // and is kept. The copy is a new object, so the two models do not share it.
    for (const auto& g : from)
        if (!to.has(g->getId()) && std::all_of(g->get().begin(), g->get().end(), has))
            to.add(std::make_shared<G>(*g));
}

// Membership is tested against the containers of `to`, so its deck must have been read before this
// call.
void keepOwnGroups(const FEModel& from, FEModel& to)
{
    keepGroups<GroupNode>(from.getGroupNodes(), to.getGroupNodes(), [&](Id i) { return to.getNodes().has(i); });
    keepGroups<GroupElements1D>(from.getGroupsElements1D(), to.getGroupsElements1D(),
                                [&](Id i) { return to.getElements1D().has(i); });
    keepGroups<GroupElements2D>(from.getGroupsElements2D(), to.getGroupsElements2D(),
                                [&](Id i) { return to.getElements2D().has(i); });
    keepGroups<GroupElements3D>(from.getGroupsElements3D(), to.getGroupsElements3D(),
                                [&](Id i) { return to.getElements3D().has(i); });
    to.touchGroups();
}

FormatRules rulesOf(const Metadata& m)
{
    return m.sourceFormat().empty() ? FormatRules::defaults() : FormatRules::read(m.sourceFormat());
}
} // namespace

// Parses the rules file only; the mesh is read later by applySource. The new source is built in a
// local and stored at the end, so a failure on the way never leaves a half-filled one in m_source.
void HumanBodyModel::initSource(const std::string& modelRulesFile, const std::string& searchDirectory)
{
    clear();
    tinyxml2::XMLDocument doc;
    xml::load(doc, modelRulesFile);
    const tinyxml2::XMLElement* root = xml::root(doc, modelRulesFile, "ModelRules");
    const tinyxml2::XMLElement* src = root->FirstChildElement("source");
    if (!src)
        throw std::runtime_error(modelRulesFile + ": names no source deck (<source model=... formatRules=...>)");
    auto source = std::make_unique<Source>();
    source->rulesFile = modelRulesFile;
    source->metadata.parseXml(root, MetadataSelection(), modelRulesFile);
    auto fail = [&](const std::string& msg) { xml::fail(modelRulesFile, src, msg); };
    source->metadata.setSourceModel(
        resolve(xml::attr(src, "model", modelRulesFile), modelRulesFile, searchDirectory, fail));
    // The format attribute may be left out; rulesOf then falls back to the default rules for an
    // empty format path.
    const std::string format = xml::attr(src, "formatRules", modelRulesFile, false);
    if (!format.empty())
        source->metadata.setSourceFormat(resolve(format, modelRulesFile, searchDirectory, fail));
    m_metadata = source->metadata;
    m_source = std::move(source);
}

// A non-empty `deck` replaces the path named in the rules file. The deck is read straight into
// m_fem, so any failure clears the model rather than leave a partly read mesh.
void HumanBodyModel::applySource(const std::string& deck)
{
    if (!m_source)
        throw std::runtime_error("korpo: no model source prepared; read the model rules first");
    try {
        const FormatRules rules = rulesOf(m_source->metadata);
        const std::string path = deck.empty() ? m_source->metadata.sourceModel() : deck;
        KeywordDeck::read(path, rules, m_fem);
        m_metadata = m_source->metadata;
        // Records the deck really read, because reloadFEMesh and exportModel take their path from
        // here.
        m_metadata.setSourceModel(path);
        m_metadata.checkReferences(m_fem, m_source->rulesFile);
        m_history.reset();
    } catch (...) {
        clear();
        throw;
    }
}

void HumanBodyModel::reloadFEMesh()
{
    if (m_metadata.sourceModel().empty())
        throw std::runtime_error("korpo: the model has no source deck to reload its mesh from");
    // Reading into a separate model leaves the current mesh and history untouched if the deck
    // cannot be read or the references do not hold.
    FEModel fresh;
    KeywordDeck::read(m_metadata.sourceModel(), rulesOf(m_metadata), fresh);
    // Must precede checkReferences, since the metadata may refer to groups that exist only in the
    // old mesh.
    keepOwnGroups(m_fem, fresh);
    m_metadata.checkReferences(fresh, m_metadata.sourceModel());
    // The deck read does not supply the placement set on the current model, so it is carried over
    // before the swap.
    fresh.setTranslation(m_fem.getTranslation());
    fresh.setRotation(m_fem.getRotation());
    fresh.setScale(m_fem.getScale());
    m_fem = fresh;
    m_history.reset();
}

std::string HumanBodyModel::exportModel(const std::string& directory, const std::vector<std::string>& header) const
{
    if (empty())
        throw std::runtime_error("korpo: no model to export");
    if (!fs::is_directory(directory))
        throw std::runtime_error(directory + ": not a directory");
    const std::string& source = m_metadata.sourceModel();
    // A deck that has since been moved or deleted is no error: the export falls through to writing
    // a complete deck from the model.
    if (!source.empty() && fs::exists(source)) {
        // Only the file name is kept, so a source a/b/car.k exported to out becomes out/car.k.
        const fs::path target = fs::path(directory) / fs::path(source).filename();
        // Exporting over the deck the model was built from would lose the original.
        if (fs::exists(target) && fs::equivalent(target, source))
            throw std::runtime_error(target.string() + ": is the model's source deck; export into another folder");
        KeywordDeck::exportFrom(source, rulesOf(m_metadata), m_fem, target.string(), header);
        return target.string();
    }
    // This path ignores the model's format rules and writes the library's default format under a
    // fixed name.
    const std::string target = (fs::path(directory) / "model.k").string();
    KeywordDeck::write(m_fem, target, header);
    return target;
}

} // namespace korpo
} // namespace morva
