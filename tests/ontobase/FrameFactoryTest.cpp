/*
 * Checks the frame table of the process-wide FrameFactory: which frames exist, which landmarks
 * their definitions ask for, which transforms come out and how failures are reported. The factory
 * is a singleton, so stored landmarks and registered frames carry over from test to test;
 * factory() empties the landmarks, and a test that registers a frame must unregister it. The open
 * ontology is shared as well: LandmarkCont resolves names through it, so tests that depend on this
 * open or close it before they store landmarks. The last test drives LandmarkCont without the
 * factory.
 */
#include "ontobase/FrameFactory.h"
#include "ontobase/ontobase.h"

#include <QTemporaryDir>

#include "TestHelpers.h"

#include <algorithm>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using ontobase::FrameFactory;
using ontobase::FrameTransform;
using ontobase::LandmarkCont;
using Names = std::vector<std::string>;
using morva::test::thrownMessage;

namespace {

// Leaves the process without an open ontology, so names are used as written.
void closeOntology()
{
    // init finds no database in an empty directory and throws. A failed init also drops the
    // ontology that was open before, which is the effect wanted here.
    QTemporaryDir empty;
    EXPECT_THROW(ontobase::init(empty.path().toStdString()), std::runtime_error);
}

// Hands out the singleton with an empty landmark container, so no test sees positions stored by an
// earlier one. The frame table is not reset.
FrameFactory& factory()
{
    FrameFactory& f = FrameFactory::instance();
    f.landmark() = LandmarkCont();
    return f;
}

// Turns a left name into its right twin in both spellings, so Sternum_left_x becomes
// Sternum_right_x. Names without a side word, LPSIS among them, come back unchanged.
std::string mirror(std::string s)
{
    s = std::regex_replace(s, std::regex("Left"), "Right");
    return std::regex_replace(s, std::regex("left"), "right");
}

// What the three axes of a frame must satisfy. The skeleton test picks its checks by this value,
// and the table test its expected definition counts.
enum class Axes { Identity, Orthonormal, Vertebra, Atlas };

// Sorts a frame by its name alone. regex_match has to cover the whole name, so C1_C2_arch_frame
// does not pass as a vertebra.
Axes axesOf(const std::string& frame)
{
    static const std::regex identity("(.*_arch_frame|Skull_C1_frame|C1_Skull_frame|.*acromioclavicular_frame|"
                                     ".*sternoclavicular_frame|.*_scapula_glenohumeral_frame)");
    static const std::regex vertebra("[CTL][0-9]+_frame");
    if (std::regex_match(frame, identity))
        return Axes::Identity;
    // C1_frame also fits the vertebra pattern and has to be caught first; otherwise it would be
    // expected to have three definitions and a unit Y axis.
    if (frame == "C1_frame")
        return Axes::Atlas;
    if (std::regex_match(frame, vertebra))
        return Axes::Vertebra;
    // A name that fits no pattern gets the strict check, so a new frame with other axes needs a
    // case above.
    return Axes::Orthonormal;
}

// Every landmark any frame asks for, at a random position in a 1 m box (general position).
void fillSyntheticSkeleton(FrameFactory& f, unsigned seed = 7)
{
    // Frames share landmarks, and adding a name twice throws, so the names are collected in a set
    // first. Its sorted order also ties each name to the same draws for a given seed.
    std::set<std::string> names;
    for (const std::string& frame : f.registeredFrameList())
        for (const Names& definition : f.getFrameRequiredLandmarks(frame))
            names.insert(definition.begin(), definition.end());
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
    for (const std::string& name : names)
        f.landmark().add(name, Eigen::Vector3d(coordinate(random), coordinate(random), coordinate(random)));
}

// Works on whatever the factory's container holds at the moment, so the landmarks must be in place
// first. A failure reaches the test as the exception of computeFrame.
FrameTransform compute(const std::string& frame)
{
    FrameTransform t;
    FrameFactory::instance().computeFrame(frame, t);
    return t;
}

} // namespace

TEST(FrameFactory, RegistersTheAnatomicalFrameTable)
{
    const FrameFactory& f = factory();
    const Names names = f.registeredFrameList();
    EXPECT_EQ(names.size(), 107u);
    // Callers get the names sorted and once each, also where a frame has several definitions.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    std::size_t definitions = 0;
    for (const std::string& n : names) {
        const std::size_t expected = axesOf(n) == Axes::Vertebra ? 3 : 1;
        EXPECT_EQ(f.countFrameRegistered(n), expected) << n;
        definitions += f.countFrameRegistered(n);
    }
    // Each of the 107 frames has one definition and a vertebra has two more, so 153 = 107 + 2 *
    // 23: there are 23 vertebra frames besides C1_frame.
    EXPECT_EQ(definitions, 153u);
    EXPECT_EQ(f.countFrameRegistered("T7_frame"), 3u);
    EXPECT_EQ(f.countFrameRegistered("C1_frame"), 1u);
    // An unknown name counts as zero and does not throw. The lookup is case-sensitive, as the
    // lower-case pelvic_frame shows.
    EXPECT_EQ(f.countFrameRegistered("Nope_frame"), 0u);
    EXPECT_TRUE(f.isFrameRegistered("Pelvic_frame"));
    EXPECT_FALSE(f.isFrameRegistered("pelvic_frame"));
    for (const char* n : {"Sternum_right_sternoclavicular_frame", "Right_carpal_radiocarpal_frame", "L5_S1_arch_frame",
                          "S1_L5_arch_frame", "Right_calcaneus_ankle_frame"})
        EXPECT_TRUE(f.isFrameRegistered(n)) << n;
}

TEST(FrameFactory, RequiredLandmarks)
{
    FrameFactory& f = factory();
    // One list per definition, in the order computeFrame tries them. The three lists differ only
    // in the pair of side points; the two plate centres are needed by each.
    const std::vector<Names> c2 = {
        {"Lower_articular_facet_of_C2_R", "Lower_articular_facet_of_C2_L", "Center_upper_plate_of_C2",
         "Center_lower_plate_of_C2"},
        {"Right_point_of_the_inferior_plate_of_C2", "Left_point_of_the_inferior_plate_of_C2",
         "Center_upper_plate_of_C2", "Center_lower_plate_of_C2"},
        {"Right_point_of_the_superior_plate_of_C2", "Left_point_of_the_superior_plate_of_C2",
         "Center_upper_plate_of_C2", "Center_lower_plate_of_C2"},
    };
    struct Case
    {
        std::string frame;
        std::vector<Names> expected;
    };
    // Inside a list the landmarks stand in the order the definition asks for them, repeats
    // included: Skull_C1_frame asks twice for one landmark, and the two arch frames of C1 and C2
    // ask for the same pair in opposite order.
    const std::vector<Case> cases = {
        {"C2_frame", c2},
        {"Skull_C1_frame", {{"Center_atlanto_occipital_joint", "Center_atlanto_occipital_joint"}}},
        {"Pelvic_frame", {{"Right_acetabular_center", "Left_acetabular_center", "LPSIS", "RPSIS", "LASIS", "RASIS"}}},
        {"Pelvis_left_hip_frame", {{"LPSIS", "RPSIS", "LASIS", "RASIS", "Left_acetabular_center"}}},
        {"C1_C2_arch_frame", {{"Center_upper_plate_of_C2", "Center_lower_plate_of_C1"}}},
        {"C2_C1_arch_frame", {{"Center_lower_plate_of_C1", "Center_upper_plate_of_C2"}}},
        {"S1_L5_arch_frame", {{"Center_lower_plate_of_L5", "Center_Sacral_Plate"}}},
        {"Right_tibia_knee_frame",
         {{"Tip_medial_malleolus_of_right_tibia", "Tip_lateral_malleolus_of_right_fibula",
           "Medial_point_medial_condyle_of_right_tibia", "Lateral_point_lateral_condyle_of_right_tibia",
           "Medial_epicondyle_of_right_femur", "Lateral_epicondyle_of_right_femur"}}},
        {"Sternum_right_sternoclavicular_frame",
         {{"Right_sternum_sternoclavicular_joint", "Right_clavicle_sternoclavicular_joint"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.getFrameRequiredLandmarks(c.frame), c.expected) << c.frame;

    // A right frame asks for the mirrored landmarks of its left twin.
    for (const std::string& n : f.registeredFrameList()) {
        if (n.find("Left") == std::string::npos && n.find("left") == std::string::npos)
            continue;
        // The expectation is built from the left frame, so the right one is checked without
        // spelling out its landmarks. LPSIS and RPSIS hold no side word and stay put, so both hip
        // frames must ask for them in the same order.
        std::vector<Names> mirrored = f.getFrameRequiredLandmarks(n);
        for (Names& d : mirrored)
            for (std::string& l : d)
                l = mirror(l);
        EXPECT_EQ(f.getFrameRequiredLandmarks(mirror(n)), mirrored) << n;
    }

    // Recording ended: the container looks names up again.
    f.landmark().add("Center_lower_plate_of_L3", {1, 2, 3});
    // Three lists come back although one L3 landmark is stored: the listing depends on the
    // definitions, not on the positions.
    EXPECT_EQ(f.getFrameRequiredLandmarks("L3_frame").size(), 3u);
    EXPECT_EQ(f.landmark().get("Center_lower_plate_of_L3"), Eigen::Vector3d(1, 2, 3));
    EXPECT_THROW(f.landmark().get("Center_upper_plate_of_L3"), std::runtime_error);
    EXPECT_EQ(thrownMessage([&] { f.getFrameRequiredLandmarks("Nope_frame"); }), "Unknown frame: Nope_frame");
}

TEST(FrameFactory, FrameTableLandmarksAreInTheShippedOntology)
{
    // The shipped ontology must be open, since it is asked about each name. isLandmark alone would
    // not do: it also accepts a synonym of a landmark, while positions are stored under reference
    // names.
    ontobase::init("");
    FrameFactory& f = factory();
    for (const std::string& frame : f.registeredFrameList())
        for (const Names& definition : f.getFrameRequiredLandmarks(frame))
            for (const std::string& l : definition)
                EXPECT_TRUE(ontobase::isLandmark(l) && !ontobase::isSynonym(l)) << l << " of " << frame;
}

TEST(FrameFactory, SyntheticSkeletonComputesEveryFrame)
{
    ontobase::init(""); // landmark names go through the ontology, as in use
    FrameFactory& f = factory();
    fillSyntheticSkeleton(f);
    for (const std::string& n : f.registeredFrameList()) {
        FrameTransform t;
        // On success canComputeFrame must leave the caller's text as it was; it writes a reason
        // only on failure.
        std::string reason = "untouched";
        ASSERT_TRUE(f.canComputeFrame(n, reason)) << n;
        EXPECT_EQ(reason, "untouched");
        ASSERT_NO_THROW(f.computeFrame(n, t)) << n;
        // computeFrame resets the transform to identity before it tries the definitions, and this
        // row must still be the identity's afterwards.
        EXPECT_EQ(t.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1)) << n;
        const Eigen::Matrix3d axes = t.linear();
        switch (axesOf(n)) {
        case Axes::Identity:
            EXPECT_EQ(axes, Eigen::Matrix3d::Identity()) << n;
            break;
        case Axes::Orthonormal:
            // The product with the transpose is the identity for unit columns that are
            // perpendicular to each other. The determinant of +1 then rules out a mirrored,
            // left-handed set.
            EXPECT_TRUE((axes.transpose() * axes).isIdentity(1e-12)) << n << "\n" << axes;
            EXPECT_NEAR(axes.determinant(), 1.0, 1e-12) << n;
            break;
        case Axes::Vertebra: // unit Y and Z, X perpendicular to both and shorter
            EXPECT_NEAR(axes.col(1).norm(), 1.0, 1e-12) << n;
            EXPECT_NEAR(axes.col(2).norm(), 1.0, 1e-12) << n;
            EXPECT_NEAR(axes.col(0).dot(axes.col(1)), 0.0, 1e-12) << n;
            EXPECT_NEAR(axes.col(0).dot(axes.col(2)), 0.0, 1e-12) << n;
            // Y and Z need not be perpendicular, and X shrinks with the sine of the angle between
            // them, so only an upper bound holds for its length.
            EXPECT_LE(axes.col(0).norm(), 1.0 + 1e-12) << n;
            break;
        case Axes::Atlas: // mutually perpendicular, unit Z
            // The lengths of X and Y are left open for the atlas, and the tolerance for right
            // angles is wider than for the other vertebrae.
            EXPECT_NEAR(axes.col(2).norm(), 1.0, 1e-12) << n;
            EXPECT_NEAR(axes.col(0).dot(axes.col(1)), 0.0, 1e-9) << n;
            EXPECT_NEAR(axes.col(1).dot(axes.col(2)), 0.0, 1e-9) << n;
            EXPECT_NEAR(axes.col(0).dot(axes.col(2)), 0.0, 1e-9) << n;
            break;
        }
    }

    // Frames of the two bones of a joint that coincide.
    const std::vector<std::pair<std::string, std::string>> equal = {
        {"C1_C2_arch_frame", "C2_C1_arch_frame"},
        {"L5_S1_arch_frame", "S1_L5_arch_frame"},
        {"Skull_C1_frame", "C1_Skull_frame"},
        {"Left_scapula_acromioclavicular_frame", "Left_clavicle_acromioclavicular_frame"},
        {"Right_clavicle_sternoclavicular_frame", "Sternum_right_sternoclavicular_frame"},
        {"Left_radius_radiocarpal_frame", "Left_carpal_radiocarpal_frame"},
    };
    // Compared exactly, not approximately, so both definitions must reach the same numbers even
    // where they ask for the landmarks in opposite order.
    for (const auto& e : equal)
        EXPECT_EQ(compute(e.first).matrix(), compute(e.second).matrix()) << e.first << " / " << e.second;

    // Same axes, different origins.
    for (const auto& e : std::vector<std::pair<std::string, std::string>>{
             {"Left_femur_hip_frame", "Left_femur_knee_frame"},
             {"Right_humerus_glenohumeral_frame", "Right_humerus_humeroulnar_frame"}}) {
        EXPECT_EQ(compute(e.first).linear(), compute(e.second).linear()) << e.first;
        EXPECT_NE(compute(e.first).translation(), compute(e.second).translation()) << e.first;
    }

    // Origins that the frame table places on landmarks.
    const LandmarkCont& l = f.landmark();
    // An origin taken from one landmark is compared exactly. The midpoints below use isApprox,
    // since another order of adding and halving may round differently.
    EXPECT_EQ(compute("Left_scapula_glenohumeral_frame").translation(), l.get("Head_center_of_left_humerus"));
    EXPECT_EQ(compute("Skull_C1_frame").translation(), l.get("Center_atlanto_occipital_joint"));
    EXPECT_TRUE(compute("T10_frame")
                    .translation()
                    .isApprox((l.get("Center_lower_plate_of_T10") + l.get("Center_upper_plate_of_T10")) * 0.5));
    EXPECT_TRUE(compute("Pelvic_frame")
                    .translation()
                    .isApprox((l.get("Left_acetabular_center") + l.get("Right_acetabular_center")) * 0.5));
    EXPECT_EQ(compute("Pelvis_right_hip_frame").translation(), l.get("Right_acetabular_center"));
}

TEST(FrameFactory, RightTwinsUseSideFlagOne)
{
    // With each right landmark at the position of its left twin, a right frame is its left
    // twin with X and Z reversed: the side flag is the only difference.
    closeOntology();
    FrameFactory& f = factory();
    fillSyntheticSkeleton(f, 11);
    // Filled while the random skeleton is still in the factory and then swapped in as a whole,
    // because add refuses a name that is already stored.
    LandmarkCont same;
    std::set<std::string> names;
    for (const std::string& frame : f.registeredFrameList())
        for (const Names& d : f.getFrameRequiredLandmarks(frame))
            names.insert(d.begin(), d.end());
    for (const std::string& n : names) {
        // Right names are added from their left twin below; adding them here too would throw.
        if (n.find("right") != std::string::npos || n.find("Right") != std::string::npos)
            continue;
        same.add(n, f.landmark().get(n));
        // A midline landmark mirrors to itself and has just been stored, so a second add would
        // throw.
        if (mirror(n) != n)
            same.add(mirror(n), f.landmark().get(n));
    }
    f.landmark() = same;
    for (const char* left :
         {"Left_humerus_glenohumeral_frame", "Left_humerus_humeroulnar_frame", "Left_ulna_humeroulnar_frame",
          "Left_radius_radiocarpal_frame", "Left_carpal_radiocarpal_frame", "Left_femur_hip_frame",
          "Left_femur_knee_frame", "Left_tibia_knee_frame", "Left_tibia_ankle_frame", "Left_calcaneus_ankle_frame"}) {
        const FrameTransform l = compute(left), r = compute(mirror(left));
        // Reversing two of three axes keeps the determinant at +1: the right frame is the left one
        // after a half turn about Y, not its mirror image.
        EXPECT_TRUE(r.linear().col(0).isApprox(-l.linear().col(0))) << left;
        EXPECT_TRUE(r.linear().col(1).isApprox(l.linear().col(1))) << left;
        EXPECT_TRUE(r.linear().col(2).isApprox(-l.linear().col(2))) << left;
        EXPECT_EQ(r.translation(), l.translation()) << left;
    }
}

TEST(FrameFactory, VertebraFallsBackToTheNextPairOfSidePoints)
{
    closeOntology();
    FrameFactory& f = factory();
    // A reference to the factory's own container, so landmarks added later in the test are seen by
    // the next computeFrame.
    LandmarkCont& l = f.landmark();
    l.add("Center_lower_plate_of_T10", {0, 0, 0});
    l.add("Center_upper_plate_of_T10", {0, 20, 0});
    l.add("Right_point_of_the_superior_plate_of_T10", {10, 5, 0});
    l.add("Left_point_of_the_superior_plate_of_T10", {-10, 0, 0});
    FrameTransform t;
    // No facets and no inferior side points are stored yet, so the first two definitions fail and
    // are passed over.
    f.computeFrame("T10_frame", t); // third definition
    // From left to right side point: (10, 5, 0) - (-10, 0, 0) = (20, 5, 0), of length 20.616,
    // which gives (0.970143, 0.242536, 0).
    EXPECT_TRUE(t.linear().col(2).isApprox(Eigen::Vector3d(0.970143, 0.242536, 0), 1e-6));
    // Halfway between the plate centres at y = 0 and y = 20.
    EXPECT_EQ(t.translation(), Eigen::Vector3d(0, 10, 0));

    // The tilted superior points stay stored, so a level Z axis below can only come from the
    // inferior pair, which is tried earlier.
    l.add("Right_point_of_the_inferior_plate_of_T10", {10, 0, 0});
    l.add("Left_point_of_the_inferior_plate_of_T10", {-10, 0, 0});
    f.computeFrame("T10_frame", t); // second definition now succeeds first
    Eigen::Matrix3d axes;
    // The plate centres give Y = (0, 1, 0), the side points (20, 0, 0) and so Z = (1, 0, 0), and X
    // is Y cross Z = (0, 0, -1).
    axes.col(0) = Eigen::Vector3d(0, 0, -1);
    axes.col(1) = Eigen::Vector3d(0, 1, 0);
    axes.col(2) = Eigen::Vector3d(1, 0, 0);
    EXPECT_TRUE(t.linear().isApprox(axes)) << t.linear();
    EXPECT_EQ(t.translation(), Eigen::Vector3d(0, 10, 0));
}

TEST(FrameFactory, AllDefinitionsFailingGivesOneLinePerDefinition)
{
    closeOntology();
    FrameFactory& f = factory();
    FrameTransform t;
    // A filling that differs from the identity, so the check after the call proves that the
    // transform was reset.
    t.matrix().setConstant(5.0);
    // Each line names the first landmark its definition could not get. The name in brackets is the
    // resolved one, equal to the first here because no ontology is open.
    EXPECT_EQ(thrownMessage([&] { f.computeFrame("L3_frame", t); }),
              "Error while computating frame L3_frame\n"
              "Unknown landmark: Lower_articular_facet_of_L3_R (Lower_articular_facet_of_L3_R)\n"
              "Unknown landmark: Right_point_of_the_inferior_plate_of_L3 (Right_point_of_the_inferior_plate_of_L3)\n"
              "Unknown landmark: Right_point_of_the_superior_plate_of_L3 (Right_point_of_the_superior_plate_of_L3)\n");
    EXPECT_EQ(t.matrix(), Eigen::Matrix4d::Identity());

    std::string reason = "before";
    EXPECT_FALSE(f.canComputeFrame("L3_frame", reason));
    // rfind limited to position 0 tests for a prefix: the old text must be replaced, not extended.
    EXPECT_EQ(reason.rfind("Error while computating frame L3_frame\n", 0), 0u);
    EXPECT_FALSE(f.computeFrameNoThrow("L3_frame", t));

    // Unknown names leave the transform alone, wherever they sort.
    for (const char* unknown : {"AAA", "M_frame", "zzz"}) {
        // The three names sort before, between and after the registered ones, so a search that
        // settles on a neighbouring entry would be noticed. The refill makes an unwanted reset
        // visible.
        t.matrix().setConstant(5.0);
        EXPECT_EQ(thrownMessage([&] { f.computeFrame(unknown, t); }), std::string("Unknown frame: ") + unknown);
        EXPECT_EQ(t.matrix(), Eigen::Matrix4d::Constant(5.0)) << unknown;
        EXPECT_FALSE(f.canComputeFrame(unknown, reason));
        EXPECT_EQ(reason, std::string("Unknown frame: ") + unknown);
    }
}

TEST(FrameFactory, RegisteringAndUnregistering)
{
    FrameFactory& f = factory();
    const std::string name = "Test_frame";
    // Writes before it throws, to show what the next definition starts from.
    auto fails = [](FrameTransform& t, const LandmarkCont&) {
        t.translation() = Eigen::Vector3d(1, 1, 1);
        throw std::runtime_error("first fails");
    };
    // Adds to the origin and does not set it, so the result reveals what was there before.
    auto succeeds = [](FrameTransform& t, const LandmarkCont&) { t.translation().x() += 1; };
    EXPECT_TRUE(f.registerFrame(name, fails));
    EXPECT_TRUE(f.registerFrame(name, succeeds)); // tried last, from what the failed one left
    FrameTransform t;
    f.computeFrame(name, t);
    // The origin goes from (0, 0, 0) to (1, 1, 1) in the failing definition and to (2, 1, 1) in
    // the next one: nothing is reset between the two.
    EXPECT_EQ(t.translation(), Eigen::Vector3d(2, 1, 1));
    // 107 + 1: the name is listed once for its two definitions.
    EXPECT_EQ(f.registeredFrameList().size(), 108u);
    // One call removes both definitions, hence false for the second call.
    EXPECT_TRUE(f.unregisterFrame(name));
    EXPECT_FALSE(f.unregisterFrame(name));
    EXPECT_EQ(f.registeredFrameList().size(), 107u);

    // Exceptions other than runtime_error pass through, and recording still ends.
    f.registerFrame(name, ontobase::FrameDefinition());
    // Calling an empty std::function throws bad_function_call, which is not a runtime_error and so
    // does not count as a failed definition.
    EXPECT_THROW(f.computeFrame(name, t), std::bad_function_call);
    EXPECT_THROW(f.getFrameRequiredLandmarks(name), std::bad_function_call);
    EXPECT_THROW(f.landmark().get("Anything"), std::runtime_error);
    // The singleton outlives this test, and the table test expects exactly 107 names.
    f.unregisterFrame(name);
}

TEST(LandmarkCont, NamesGoThroughTheOntology)
{
    ontobase::init("");
    LandmarkCont c;
    c.add("Left_anterior_superior_iliac_spine", {1, 2, 3}); // a synonym of LASIS
    EXPECT_TRUE(c.contains("LASIS"));
    // contains compares with the stored names and does not resolve a synonym, unlike add and get.
    EXPECT_FALSE(c.contains("Left_anterior_superior_iliac_spine"));
    EXPECT_EQ(c.get("LASIS"), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(c.get("Left_anterior_superior_iliac_spine"), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(thrownMessage([&] { c.add("LASIS", {0, 0, 0}); }), "Landmark already existing: LASIS");
    // The clash is found on the resolved name, so a synonym collides too, but the message quotes
    // the name the caller passed.
    EXPECT_EQ(thrownMessage([&] {
                  c.add("Left_anterior_superior_iliac_spine", {0, 0, 0});
              }),
              "Landmark already existing: Left_anterior_superior_iliac_spine");
    EXPECT_EQ(thrownMessage([&] { c.get("Right_anterior_superior_iliac_spine"); }),
              "Unknown landmark: Right_anterior_superior_iliac_spine (RASIS)");
    EXPECT_EQ(c.get("LASIS"), Eigen::Vector3d(1, 2, 3)); // a failed add changed nothing

    const Eigen::Vector3d& stored = c.get("LASIS");
    // Enough additions to make a container that relocates its elements do so; a reference obtained
    // from get has to survive them.
    for (int i = 0; i < 100; ++i)
        c.add("Extra_" + std::to_string(i), {0, 0, double(i)});
    EXPECT_EQ(&stored, &c.get("LASIS")); // adding does not move stored positions

    // A copy holds its own landmarks, so additions to it stay out of the original.
    LandmarkCont copy = c;
    copy.add("Only_in_copy", {0, 0, 0});
    EXPECT_FALSE(c.contains("Only_in_copy"));
    EXPECT_EQ(copy.get("LASIS"), Eigen::Vector3d(1, 2, 3));

    closeOntology();
    LandmarkCont plain;
    // With no ontology open a name resolves to itself, so both names in the message agree.
    EXPECT_EQ(thrownMessage([&] { plain.get("LASIS"); }), "Unknown landmark: LASIS (LASIS)");
}
