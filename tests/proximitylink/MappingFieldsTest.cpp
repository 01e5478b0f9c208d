// What scenes and scripts see of the four closest-pair mappings besides their numbers: their
// fields in declaration order with help texts and defaults, the "position" alias, and where each
// reports a new output size when its log is on.
#include "proximitylink/mapping/DistanceToMeshMapping.h"
#include "proximitylink/mapping/DistanceToMeshMultiMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMultiMapping.h"
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sofa;
using core::objectmodel::New;
using defaulttype::Vec1dTypes;
using defaulttype::Vec3dTypes;
// The output type sets the values per pair: one number for a distance, three coordinates for a
// projected point.
typedef component::mapping::DistanceToMeshMapping<Vec3dTypes, Vec1dTypes> DistanceMapping;
typedef component::mapping::DistanceToMeshMultiMapping<Vec3dTypes, Vec1dTypes> DistanceMultiMapping;
typedef component::mapping::ProjectionToMeshMapping<Vec3dTypes, Vec3dTypes> ProjectionMapping;
typedef component::mapping::ProjectionToMeshMultiMapping<Vec3dTypes, Vec3dTypes> ProjectionMultiMapping;

namespace {

// What a field shows from outside, held as text so that fields of different types fit in one list
// and can be compared together.
struct Field
{
    std::string name, help, value;
    bool operator==(const Field& o) const { return name == o.name && help == o.help && value == o.value; }
};

// Lets the test framework print readable fields when a comparison fails. It has to sit in the same
// namespace as `Field` to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Field& f)
{
    return os << f.name << " \"" << f.help << "\" = \"" << f.value << "\"";
}

/// The mapping's own fields: from the first pair field on.
std::vector<Field> ownFields(const core::objectmodel::Base& b)
{
    std::vector<Field> r;
    // Two start names are needed because the distance mappings begin with "closests" and the
    // projection mappings with "indexPairs". After the first match every later field is taken, so
    // an added or moved field shows up as a difference.
    for (const auto* d : b.getDataFields())
        if (!r.empty() || d->getName() == "closests" || d->getName() == "indexPairs")
            r.push_back({d->getName(), d->getHelp(), d->getValueString()});
    return r;
}

const char* const kRecordsHelp = "ClosestStruct computed by ProjectionToMeshEngine";
const char* const kPairsHelp = "input list of closest point pairs (parent1 index, parent2 index)";
const char* const kBorderHelp = "enable stiff (possibly sticky) projection on border?";

TEST(ProximityMappingFields, InDeclarationOrderWithTheirHelpAndDefaults)
{
    // Both distance mappings are held to this one list.
    const std::vector<Field> distance = {{"closests", kRecordsHelp, ""},
                                         {"indexPairs", kPairsHelp, ""},
                                         {"validPairs", "Set of valid index pairs", ""},
                                         {"showObjectScale", "Scale for object display", "0"},
                                         {"showColor", "Color for object display", ""}};
    // The default colour's text is read from a fresh projection mapping, so the test does not fix
    // how a colour is written. It has to be non-empty, unlike the distance mappings' default, and
    // the multi-mapping must give the same text.
    const std::string yellow = New<ProjectionMapping>()->findData("showColor")->getValueString();
    EXPECT_FALSE(yellow.empty());
    std::vector<Field> projectionMulti = {{"indexPairs", kPairsHelp, ""},
                                          {"validPairs", "Set of valid index pairs", ""},
                                          {"closests", kRecordsHelp, ""},
                                          {"handleBorder", kBorderHelp, "0"},
                                          {"showObjectScale", "Scale for object display", "0"},
                                          {"showColor", "Color for object display", yellow}};
    // The single projection list is derived from the multi one, which makes their two differences
    // explicit: another help text for the pairs, and "meshPositions" inserted at index 3, between
    // "closests" and "handleBorder".
    std::vector<Field> projection = projectionMulti;
    projection[0].help = "input list of closest point pairs (parent index, target mesh index)";
    projection.insert(projection.begin() + 3, {"meshPositions", "Vertices position of the target mesh", ""});

    EXPECT_EQ(ownFields(*New<DistanceMapping>()), distance);
    EXPECT_EQ(ownFields(*New<DistanceMultiMapping>()), distance);
    EXPECT_EQ(ownFields(*New<ProjectionMapping>()), projection);
    EXPECT_EQ(ownFields(*New<ProjectionMultiMapping>()), projectionMulti);

    auto single = New<ProjectionMapping>();
    // Comparing addresses shows that "position" leads to the very same field object, not to a
    // separate field with equal contents. The multi-mapping has no mesh position field, so there
    // the name must find nothing.
    EXPECT_EQ(single->findData("position"), &single->d_meshPositions);
    EXPECT_EQ(New<ProjectionMultiMapping>()->findData("position"), nullptr);
}

/// A mapping of each kind with its states, three pairs, its log on; `init` sizes its output.
template <class M>
core::sptr<M> loggingMapping()
{
    typedef component::container::MechanicalObject<Vec3dTypes> MO3;
    static std::vector<core::sptr<core::objectmodel::Base>> keep; // the states outlive the test
    auto points = New<MO3>();
    points->x.setValue(MO3::VecCoord(3));
    points->init();
    auto out = New<component::container::MechanicalObject<typename M::Out>>();
    out->init();
    auto m = New<M>();
    // The branch has to be chosen at compile time, because multi-mappings offer the lists
    // `fromModels` and `toModels` while single ones have `fromModel` and `toModel`. In the list
    // the query points come first and the mesh second.
    if constexpr (std::is_base_of<core::MultiMapping<Vec3dTypes, typename M::Out>, M>::value) {
        auto mesh = New<MO3>();
        mesh->x.setValue(MO3::VecCoord(2));
        mesh->init();
        m->fromModels.add(points.get());
        m->fromModels.add(mesh.get());
        m->toModels.add(out.get());
        keep.push_back(mesh);
    } else {
        m->fromModel.set(points.get());
        m->toModel.set(out.get());
    }
    keep.push_back(points);
    keep.push_back(out);
    // The pairs name query points 0, 1 and 2, all within the three points set above. The three
    // records match them in number, which gives an output size of 3.
    m->findData("indexPairs")->read("0 0 1 0 2 0");
    m->d_closests.setValue(typename M::VecClosest(3));
    // Log and name are set before the caller runs `init`, since the size is reported there and the
    // name forms the "m: " prefix looked for in the output.
    m->f_printLog.setValue(true);
    m->setName("m");
    return m;
}

// The same size change is reported in three ways: the distance mapping writes straight to standard
// output, its multi version sends an info message, and both projection mappings stay silent.
// Moving a report to another channel fails this test.
TEST(ProximityMappingFields, NewOutputSizesAreReportedWhereEachMappingAlwaysDid)
{
    helper::logging::RecordingMessageHandler rec;
    // A generic lambda, because the four mappings have different types. The two flags say which
    // channel is expected to carry the report.
    const auto run = [&](auto mapping, const char* kind, bool toStandardOutput, bool toInfoStream) {
        rec.clear();
        // Capturing starts after the mapping is built, so output from the set-up is left out.
        testing::internal::CaptureStdout();
        mapping->init();
        const std::string printed = testing::internal::GetCapturedStdout();
        // a line of its own, not one of the message handler's
        const bool direct =
            printed.rfind("m: resizeOut=3\n", 0) == 0 || printed.find("\nm: resizeOut=3\n") != std::string::npos;
        // The searched text begins at a line start and ends with a newline, so neither a prefixed
        // line nor a longer number such as 30 counts.
        EXPECT_EQ(direct, toStandardOutput) << kind << ": " << printed;
        // The exact count also catches a report sent twice.
        EXPECT_EQ(rec.count(helper::logging::Message::Info, "resizeOut=3"), toInfoStream ? 1u : 0u) << kind;
        // An active mapping shows that the set-up was accepted, so the silence of the projection
        // mappings is not the result of a failed `init`.
        EXPECT_TRUE(mapping->isActive()) << kind;
    };
    run(loggingMapping<DistanceMapping>(), "distance", true, false);
    run(loggingMapping<DistanceMultiMapping>(), "distance multi", false, true);
    run(loggingMapping<ProjectionMapping>(), "projection", false, false);
    run(loggingMapping<ProjectionMultiMapping>(), "projection multi", false, false);
}

} // namespace
