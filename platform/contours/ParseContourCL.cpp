/*
 * Turns flat region and joint definitions into a tree of shared objects and installs it in the
 * metadata only once the whole set is accepted. readContourCLfile collects text into a map from
 * "region X" or "joint Y" to field lines, puts it into the metadata and calls readContourCLxml,
 * which can also be called for definitions already there. That checks syntax, finds the one root
 * and hands it to Builder, whose stack alternates region and joint frames. checkSyntax has to run
 * before Builder, which indexes words and spline slots without checks of its own. A refusal
 * travels back as a Result code, with its text in m_message.
 */
#include "contours/ParseContourCL.h"

#include "contours/TextFile.h"

#include "korpo/ContourCL.h"
#include "korpo/Metadata.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace morva {
namespace contours {

namespace {

using Definitions = std::map<std::string, std::vector<std::string>>;

// Splits at whitespace of any kind, so runs of blanks and a trailing carriage return vanish. A
// blank line gives an empty vector, which callers must rule out before reading w[0].
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The text after the first word (descriptions keep their blanks).
std::string restOf(const std::string& line)
{
    std::istringstream in(line);
    std::string first;
    in >> first;
    std::string rest;
    // std::ws eats the blanks after the first word but not those inside the text: "description
    // left  knee" gives "left  knee". With one word only, the read fails and rest stays empty.
    std::getline(in >> std::ws, rest);
    return rest;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& w)
{
    // w[0] is the field's keyword and is skipped, so w must not be empty. Repeated lines of one
    // field add up instead of replacing each other.
    to.insert(to.end(), w.begin() + 1, w.end());
}

// Builds the tree depth first without recursion (a chain of records as deep as the file makes
// it would otherwise exhaust the stack): a record's own fields are filled when it is reached, the
// records below it are reached in the order of its lines, and it is finished (its landmarks
// registered, in that order) once they are.
struct Builder
{
    // A record being built and the records below it still to reach: for a region the joints it
    // lists, for a joint the words of its "below" lines.
    struct Frame
    {
        std::string name;
        std::shared_ptr<korpo::ContourCLbr> region; // one of the two
        std::shared_ptr<korpo::ContourCLj> joint;
        // A region's entries are one-word lists holding the joint name; a joint's entries keep the
        // keyword, so the region name is at index 1.
        std::vector<std::vector<std::string>> below;
        // Index of the next entry of below to reach; once it equals the size, the frame can be
        // closed.
        std::size_t next = 0;
    };

    // Held by reference: the map must outlive the builder and stay unchanged during the build.
    const Definitions& defs;
    std::string error;
    ParseContourCL::Result code = ParseContourCL::Ok;
    // Keys carry their kind, so a region and a joint may share a name.
    std::set<std::string> reached;                         // every record built
    // Its size is also the depth compared with maxDepth, so joints do not count towards the limit.
    std::set<std::string> onPath;                          // regions above the one being built
    std::map<std::string, std::vector<std::string>> named; // the element register being built
    std::vector<Frame> path;                               // the records from the root to the one being built

    // Records that a landmark is named by a record: one text a use, ending with its kind.
    void noteLandmarks(const std::vector<std::string>& names, const std::string& where)
    {
        // Empty names, such as spline slots given as "-", are left out. A landmark used twice gets
        // two texts, for example "region thigh control point Landmark" and "joint knee spline
        // Landmark".
        for (const std::string& n : names)
            if (!n.empty())
                named[n].push_back(where + " Landmark");
    }

    // The false it returns lets a check record its reason and leave in one statement.
    bool refuse(ParseContourCL::Result c, std::string text)
    {
        code = c;
        error = std::move(text);
        return false;
    }

    // Each pass either opens one more record or closes the top one and attaches it to its parent.
    // If region A lists joint J, and J has region B below it, path grows A, A J, A J B; then B is
    // stored in J and J in A. On false, code and error tell why and out is untouched.
    bool build(const std::string& root, std::shared_ptr<korpo::ContourCLbr>& out)
    {
        if (!openRegion(root))
            return false;
        while (!path.empty()) {
            Frame& f = path.back();
            if (f.next < f.below.size()) {
                // Copied, and next advanced, before descending: opening a record pushes onto path,
                // which can reallocate and leave f dangling.
                const std::vector<std::string> w = f.below[f.next++];
                if (!(f.region ? reachJoint(f.name, w[0]) : reachRegion(f.name, w)))
                    return false;
                continue;
            }
            // Moved out before the pop destroys it; after the pop, path.back() is the parent.
            Frame done = std::move(f);
            path.pop_back();
            // Kinds alternate along the path: a region's parent is a joint and a joint's parent is
            // a region. Only the root has no parent, and it is a region, so the joint branch can
            // use back() without a test.
            if (done.region) {
                closeRegion(done);
                if (path.empty())
                    out = done.region;
                else
                    path.back().joint->bodyRegion = done.region;
            } else {
                closeJoint(done);
                path.back().region->joints.push_back(done.joint);
            }
        }
        return true;
    }

    bool reachJoint(const std::string& region, const std::string& name)
    {
        // Testing here lets openJoint use defs.at without it throwing.
        if (!defs.count("joint " + name))
            return refuse(ParseContourCL::MissingBranch,
                          "ContourCL: region " + region + " lists the undefined joint " + name);
        return openJoint(name);
    }

    bool reachRegion(const std::string& joint, const std::vector<std::string>& w)
    {
        // The keyword counts as a word, so both a bare "below" and "below A B" are refused.
        if (w.size() != 2)
            return refuse(ParseContourCL::SyntaxError, "ContourCL: joint " + joint + " must name one region below it");
        if (!defs.count("region " + w[1]))
            return refuse(ParseContourCL::MissingBranch,
                          "ContourCL: joint " + joint + " names the undefined region " + w[1]);
        return openRegion(w[1]);
    }

    bool openRegion(const std::string& name)
    {
        const std::string key = "region " + name;
        // Asked before reached: a region on the path is in both sets, and would otherwise be
        // reported as hanging below two joints.
        if (onPath.count(key))
            return refuse(ParseContourCL::Cycle, "ContourCL: region " + name + " lies below itself (a cycle)");
        if (reached.count(key))
            return refuse(ParseContourCL::Cycle, "ContourCL: region " + name + " hangs below more than one joint");
        // onPath holds the ancestors but not yet this region: with 1000 of them open, the 1001st
        // is refused.
        if (onPath.size() == std::size_t(ParseContourCL::maxDepth))
            return refuse(ParseContourCL::TooDeep,
                          "ContourCL: region " + name + " would make the path from the root region longer than " +
                              std::to_string(ParseContourCL::maxDepth) + " regions, the most that is read");
        reached.insert(key);
        onPath.insert(key);
        Frame f;
        f.name = name;
        f.region = std::make_shared<korpo::ContourCLbr>();
        korpo::ContourCLbr& br = *f.region;
        br.name = name;
        // w[0] exists because checkSyntax has refused blank lines. Landmarks, circumferences and
        // joints add up over several lines, while the last skin or description line wins.
        for (const std::string& line : defs.at(key)) {
            const auto w = words(line);
            if (w[0] == "landmarks")
                append(br.ctrlPtLandmarks, w);
            else if (w[0] == "circumferences")
                append(br.circumferences, w);
            else if (w[0] == "skin")
                br.skinGenericMetadata = w.size() > 1 ? w[1] : std::string();
            else if (w[0] == "description")
                br.description = restOf(line);
            else if (w[0] == "joints")
                for (std::size_t i = 1; i < w.size(); ++i)
                    f.below.push_back({w[i]});
        }
        path.push_back(std::move(f));
        return true;
    }

    // Runs once the joints below are closed, so their landmarks enter the register before this
    // region's own.
    void closeRegion(const Frame& f)
    {
        korpo::ContourCLbr& br = *f.region;
        noteLandmarks(br.ctrlPtLandmarks, "region " + f.name + " control point");
        // Gives each landmark a description slot, so that both lists have the same length; the
        // circumferences get the same below.
        br.ctrlPtLandmarkDescriptions.resize(br.ctrlPtLandmarks.size());
        br.circumferenceDescriptions.resize(br.circumferences.size());
        // Leaves the path but stays in reached, which frees a level of depth for sibling branches
        // and still bars a second use.
        onPath.erase("region " + f.name);
    }

    bool openJoint(const std::string& name)
    {
        const std::string key = "joint " + name;
        // A joint listed twice by the same region is refused here too.
        if (reached.count(key))
            return refuse(ParseContourCL::Cycle, "ContourCL: joint " + name + " is listed by more than one region");
        reached.insert(key);
        Frame f;
        f.name = name;
        f.joint = std::make_shared<korpo::ContourCLj>();
        korpo::ContourCLj& j = *f.joint;
        j.name = name;
        std::size_t slot = 0; // the syntax check keeps it below four
        // The spline slots fill in file order, across several spline lines if need be, and "-"
        // uses one up: "spline a - c" sets slots 0 to 2 to a, empty and c, and does not touch slot
        // 3.
        for (const std::string& line : defs.at(key)) {
            const auto w = words(line);
            if (w[0] == "circumferences")
                append(j.circumferences, w);
            else if (w[0] == "flexion")
                append(j.flexionAxesLandmarks, w);
            else if (w[0] == "twist")
                append(j.twistAxesLandmarks, w);
            else if (w[0] == "description")
                j.description = restOf(line);
            else if (w[0] == "spline")
                for (std::size_t i = 1; i < w.size(); ++i)
                    j.splineLandmarks[slot++] = w[i] == "-" ? std::string() : w[i];
            else if (w[0] == "below")
                f.below.push_back(w);
        }
        path.push_back(std::move(f));
        return true;
    }

    void closeJoint(const Frame& f)
    {
        korpo::ContourCLj& j = *f.joint;
        // The braces make a temporary list of the spline slots; noteLandmarks drops the empty
        // ones.
        noteLandmarks({j.splineLandmarks.begin(), j.splineLandmarks.end()}, "joint " + f.name + " spline");
        noteLandmarks(j.flexionAxesLandmarks, "joint " + f.name + " flexion axis");
        noteLandmarks(j.twistAxesLandmarks, "joint " + f.name + " twist axis");
        j.circumferenceDescriptions.resize(j.circumferences.size());
        j.flexionAxesDescriptions.resize(j.flexionAxesLandmarks.size());
        j.twistAxesDescriptions.resize(j.twistAxesLandmarks.size());
    }
};

// A keyword handled in openRegion or openJoint must be in the matching set as well, or checkSyntax
// refuses it before the build.
const std::set<std::string> regionFields{"joints", "landmarks", "circumferences", "skin", "description"};
const std::set<std::string> jointFields{"below", "spline", "flexion", "twist", "circumferences", "description"};

// Checks the records' kinds and fields; empty text when they are sound.
std::string checkSyntax(const Definitions& defs)
{
    for (const auto& [key, lines] : defs) {
        // A key is a kind and a name, so a name with a blank in it makes three words and is
        // refused.
        const auto k = words(key);
        if (k.size() != 2 || (k[0] != "region" && k[0] != "joint"))
            return "ContourCL: unknown record \"" + key + "\"";
        const auto& allowed = k[0] == "region" ? regionFields : jointFields;
        // Summed over the whole record because openJoint runs one slot counter through its spline
        // lines: a line of two and a line of three make five, which is refused.
        std::size_t splineWords = 0;
        const std::string* below = nullptr;
        for (const std::string& line : lines) {
            const auto w = words(line);
            // The test for emptiness comes first since w[0] is read right after it.
            if (w.empty() || !allowed.count(w[0]))
                return "ContourCL: " + key + ": unknown field \"" + line + "\"";
            if (w[0] == "spline")
                splineWords += w.size() - 1;
            // A joint has one region below it: a second would silently replace the first.
            if (w[0] == "below" && below)
                return "ContourCL: " + key + " names a second region below it (\"" + line + "\" after \"" + *below +
                       "\")";
            if (w[0] == "below")
                below = &line;
        }
        if (splineWords > 4)
            return "ContourCL: " + key + ": more than four spline landmarks";
    }
    return std::string();
}

} // namespace

int ParseContourCL::fail(Result code, std::string message)
{
    m_message = std::move(message);
    return code;
}

int ParseContourCL::readContourCLxml(korpo::FEModel& /*fem*/, korpo::Metadata& metadata)
{
    // Cleared at the start, so that a success does not show the text of an earlier refusal.
    m_message.clear();
    const Definitions& defs = metadata.contourCLElements();
    // No definitions is a success, not an error: the old tree and register are dropped.
    if (defs.empty()) {
        metadata.contourCLRoot().reset();
        metadata.contourCLRegister().clear();
        return Ok;
    }
    const std::string syntax = checkSyntax(defs);
    if (!syntax.empty())
        return fail(SyntaxError, syntax);

    // The root: the one region that no joint names.
    std::set<std::string> below;
    for (const auto& [key, lines] : defs)
        if (key.compare(0, 6, "joint ") == 0)
            for (const std::string& line : lines) {
                // A "below" line with the wrong number of names is passed over here and refused by
                // reachRegion once its joint is reached.
                const auto w = words(line);
                if (w[0] == "below" && w.size() == 2)
                    below.insert(w[1]);
            }
    std::vector<std::string> roots;
    for (const auto& [key, lines] : defs)
        if (key.compare(0, 7, "region ") == 0 && !below.count(key.substr(7)))
            roots.push_back(key.substr(7));
    if (roots.empty())
        return fail(Cycle, "ContourCL: every region hangs below a joint (a cycle)");
    if (roots.size() > 1)
        return fail(SeveralRoots, "ContourCL: several regions hang below no joint: " + roots[0] + ", " + roots[1]);

    // The braces follow Builder's member order: defs, error, code, then the four containers.
    // Reordering the members changes what this line sets.
    Builder b{defs, {}, Ok, {}, {}, {}, {}};
    std::shared_ptr<korpo::ContourCLbr> root;
    if (!b.build(roots[0], root))
        return fail(b.code, b.error);
    // A cycle apart from the root does not stop the build: with root R, and A and B each below the
    // other, R builds alone. Requiring every key in reached catches that, and joints that no
    // region lists.
    for (const auto& [key, lines] : defs)
        if (!b.reached.count(key))
            return fail(Cycle, "ContourCL: " + key + " is not reachable from the root region " + roots[0] +
                                   " (a cycle, or a joint no region lists)");
    // The metadata's tree and register are written only from here on, so a refusal above leaves
    // both as they were.
    metadata.contourCLRoot() = root;
    metadata.contourCLRegister() = std::move(b.named);
    return Ok;
}

int ParseContourCL::readContourCLfile(const std::string& path, korpo::FEModel& fem, korpo::Metadata& metadata)
{
    m_message.clear();
    std::istringstream in;
    try {
        in.str(readTextFile(path, "ContourCL"));
    } catch (const std::runtime_error& e) {
        return fail(FileError, e.what());
    }
    Definitions defs;
    std::map<std::string, int> belowLine; // the line of each joint's region below it
    std::string current;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find gives npos and the whole line is kept. A '#' inside a description
        // starts a comment too.
        line = line.substr(0, line.find('#'));
        const auto w = words(line);
        if (w.empty())
            continue;
        const std::string where = path + ":" + std::to_string(number);
        if (w[0] == "region" || w[0] == "joint") {
            if (w.size() != 2)
                return fail(SyntaxError, "ContourCL: " + where + ": a record needs exactly one name");
            // Joined with one blank whatever the file's spacing, since the lookups and prefix
            // tests rely on that exact form.
            current = w[0] + " " + w[1];
            if (defs.count(current))
                return fail(SyntaxError, "ContourCL: " + where + ": " + current + " is defined twice");
            // Creates the record even when no field follows, so that a joint or region without
            // fields counts as defined.
            defs[current];
            continue;
        }
        if (current.empty())
            return fail(SyntaxError, "ContourCL: " + where + ": field outside a region or joint");
        // emplace fails when the joint already has an entry. checkSyntax makes the same test but
        // cannot name the lines. A "below" in a region passes here and is refused there as an
        // unknown field.
        if (w[0] == "below" && current.compare(0, 6, "joint ") == 0 && !belowLine.emplace(current, number).second)
            return fail(SyntaxError, "ContourCL: " + where + ": " + current +
                                         " names a second region below it (the first on line " +
                                         std::to_string(belowLine[current]) + ")");
        std::string field = w[0];
        for (std::size_t i = 1; i < w.size(); ++i)
            field += " " + w[i];
        // Taken from the line itself, because joining the words would shrink runs of blanks.
        if (w[0] == "description")
            field = "description " + restOf(line);
        defs[current].push_back(field);
    }
    const std::string syntax = checkSyntax(defs);
    if (!syntax.empty())
        return fail(SyntaxError, syntax);
    // Keep the metadata's definitions unless the new ones build.
    Definitions previous;
    // The swap sets the old definitions aside without copying them; a refused build swaps them
    // back.
    previous.swap(metadata.contourCLElements());
    metadata.contourCLElements() = defs;
    const int code = readContourCLxml(fem, metadata);
    if (code != Ok)
        metadata.contourCLElements().swap(previous);
    return code;
}

} // namespace contours
} // namespace morva
