#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korpo/FEModel.h"
#include "korpo/HistoryManager.h"
#include "korpo/Metadata.h"

namespace morva {
namespace korpo {

// A body model: finite-element model, metadata and the history of model versions.
// Every reading operation either completes or throws std::runtime_error (naming the file and
// the fault) and leaves the model empty; every file written appears complete or not at all.
class HumanBodyModel
{
public:
    HumanBodyModel();
    ~HumanBodyModel();
    HumanBodyModel(const HumanBodyModel&) = delete;
    HumanBodyModel& operator=(const HumanBodyModel&) = delete;

    void clear();
    // True for a model without nodes (nothing loaded).
    bool empty() const;

    FEModel& fem() { return m_fem; }
    const FEModel& fem() const { return m_fem; }
    Metadata& metadata() { return m_metadata; }
    const Metadata& metadata() const { return m_metadata; }
    HistoryManager& history() { return m_history; }
    const HistoryManager& history() const { return m_history; }

    // Native model file ".mmd" (document type "korpo.dtd").
    void read(const std::string& file);
    void write(const std::string& file) const;

    // Import from a solver deck described by a model-rules file ("ModelRules.dtd"): initSource
    // reads the rules (units, metadata, the deck and its format-rules file; relative paths are
    // taken from the rules file's folder, then from `searchDirectory`) and names the source in
    // the metadata; applySource reads the deck through the format rules and builds the model.
    // A non-empty `deck` replaces the deck the rules name.
    void initSource(const std::string& modelRulesFile, const std::string& searchDirectory = std::string());
    void applySource(const std::string& deck = std::string());
    // Reads the mesh again from the source deck, keeping metadata; the history restarts.
    void reloadFEMesh();

    // Writes the model as a solver deck into the directory ("<deck name>" of the source, or
    // "model.k"): the source deck with the current coordinates when there is one, otherwise a
    // deck generated from the model; the header lines become comment lines at the top.
    // Returns the path written.
    std::string exportModel(const std::string& directory, const std::vector<std::string>& header) const;
    // Landmark positions, one line "name x y z" each, in name order; returns the count.
    unsigned exportLandmarks(const std::string& file) const;
    // One file "<entity>.txt" per entity in the directory (names made safe file names, see
    // fileNameOf), one line "id x y z" per node.
    void exportEntityNodes(const std::string& directory) const;

    // Ids of bone nodes, ascending: bones are the entities whose names the bone vocabulary
    // holds (see isBoneName). `envelope` takes the nodes on the bones' envelopes, `interior`
    // the other nodes of their elements; `excludeSkin` drops nodes that skin entities use too.
    VId findBoneNodes(bool envelope, bool interior, bool excludeSkin) const;
    static bool isBoneName(const std::string& entityName);

    // The file last read or written natively (empty when none).
    const std::string& file() const { return m_file; }

private:
    struct Source;
    FEModel m_fem;
    Metadata m_metadata;
    HistoryManager m_history;
    mutable std::string m_file;
    std::unique_ptr<Source> m_source;
};

// `path` expressed relative to the directory `base` (both made absolute first), with
// forward slashes; an empty path stays empty.
std::string relativePath(const std::string& path, const std::string& base);

} // namespace korpo
} // namespace morva
