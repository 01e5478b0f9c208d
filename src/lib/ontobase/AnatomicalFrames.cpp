// The table of anatomical frames, registered with the factory while the library loads.
// Each definition asks the container for all its landmarks first (so a missing one leaves
// the frame untouched and the next definition starts clean), then builds the frame.

#include "ontobase/FrameHelpers.h"

#include <array>
#include <string>
#include <utility>

namespace ontobase {
namespace {

template <std::size_t N>
using Names = std::array<std::string, N>;
template <std::size_t N>
using Points = std::array<Point, N>;

// A definition reading `names` in order and handing their positions to `build`.
template <std::size_t N, class Build>
FrameDefinition define(Names<N> names, Build build)
{
    // The closure owns its strings, because it is run long after define has returned. Names and
    // positions share N, so a builder written for another number of landmarks does not compile.
    return [names = std::move(names), build](FrameTransform& frame, const LandmarkCont& landmarks) {
        Points<N> p;
        for (std::size_t i = 0; i < N; ++i)
            p[i] = landmarks.get(names[i]);
        build(frame, p);
    };
}

void setOrigin(FrameTransform& frame, const Point& origin)
{
    // Resets the axes to those of the landmarks' coordinate system, so a frame made this way has a
    // position but no orientation of its own.
    frame.linear().setIdentity();
    frame.translation() = origin;
}

Point mid(const Point& a, const Point& b)
{
    return (a + b) * 0.5;
}

FrameDefinition point(const std::string& a)
{
    return define(Names<1>{a}, [](FrameTransform& f, const Points<1>& p) { setOrigin(f, p[0]); });
}

FrameDefinition midpoint(const std::string& a, const std::string& b)
{
    return define(Names<2>{a, b}, [](FrameTransform& f, const Points<2>& p) { setOrigin(f, mid(p[0], p[1])); });
}

// The right twin of a left name.
std::string mirror(std::string name)
{
    // Each occurrence is replaced, in both spellings, and the search goes on behind the inserted
    // word: "Sternum_left_sternoclavicular_frame" becomes "Sternum_right_sternoclavicular_frame".
    // A name that marks its side otherwise, as with a final "_L", comes back unchanged.
    for (const auto& swap : {std::make_pair(std::string("Left"), std::string("Right")),
                             std::make_pair(std::string("left"), std::string("right"))}) {
        for (std::size_t at = name.find(swap.first); at != std::string::npos;
             at = name.find(swap.first, at + swap.second.size()))
            name.replace(at, swap.first.size(), swap.second);
    }
    return name;
}

// Registers a left frame and, right after it, its right twin.
template <class Make>
void registerPair(FrameFactory& factory, const std::string& leftName, Make make)
{
    // make runs once per side, with a function that adapts the landmark names and a side number, 0
    // for left and 1 for right. leftName must contain "Left" or "left", or both definitions would
    // go under one name.
    factory.registerFrame(leftName, make([](const std::string& n) { return n; }, 0));
    factory.registerFrame(mirror(leftName), make([](const std::string& n) { return mirror(n); }, 1));
}

void registerArms(FrameFactory& f)
{
    auto humerus = [](auto s, int side, bool originAtElbow) {
        return define(Names<3>{s("Medial_epicondyle_of_left_humerus"), s("Lateral_epicondyle_of_left_humerus"),
                               s("Head_center_of_left_humerus")},
                      [side, originAtElbow](FrameTransform& fr, const Points<3>& p) {
                          // p follows the list of names: 0 medial epicondyle, 1 lateral
                          // epicondyle, 2 head centre. The helper takes them from last to first,
                          // as the other compute calls in this table do. All have the type Point,
                          // so a swapped index still compiles and gives a wrong frame; change
                          // names and indices together.
                          computeHumerusFrame(fr, p[2], p[1], p[0], side);
                          // Done after the helper, so the point midway between the epicondyles is
                          // the final origin; without the flag the origin is the one
                          // computeHumerusFrame left.
                          if (originAtElbow)
                              fr.translation() = mid(p[1], p[0]);
                      });
    };
    auto radius = [](auto s, int side) {
        return define(Names<3>{s("Lateral_epicondyle_of_left_humerus"), s("Styloid_process_of_left_radius"),
                               s("Styloid_process_of_left_ulna")},
                      [side](FrameTransform& fr, const Points<3>& p) {
                          computeRadiusFrame(fr, p[2], p[1], p[0], side);
                          fr.translation() = mid(p[2], p[1]);
                      });
    };

    // An origin only: the humerus side of this joint gets its axes from landmarks, while the
    // scapula side keeps identity axes.
    registerPair(f, "Left_scapula_glenohumeral_frame",
                 [](auto s, int) { return point(s("Head_center_of_left_humerus")); });
    // The helper may be captured by reference because registerPair calls this lambda at once; the
    // definition that outlives registerArms holds copies of the names, the side and the flag.
    registerPair(f, "Left_humerus_glenohumeral_frame", [&](auto s, int side) { return humerus(s, side, false); });
    registerPair(f, "Left_scapula_acromioclavicular_frame", [](auto s, int) {
        return midpoint(s("Left_clavicle_acromioclavicular_joint"), s("Left_scapula_acromioclavicular_joint"));
    });
    registerPair(f, "Left_clavicle_acromioclavicular_frame", [](auto s, int) {
        return midpoint(s("Left_clavicle_acromioclavicular_joint"), s("Left_scapula_acromioclavicular_joint"));
    });
    registerPair(f, "Left_clavicle_sternoclavicular_frame", [](auto s, int) {
        return midpoint(s("Left_sternum_sternoclavicular_joint"), s("Left_clavicle_sternoclavicular_joint"));
    });
    registerPair(f, "Sternum_left_sternoclavicular_frame", [](auto s, int) {
        return midpoint(s("Left_sternum_sternoclavicular_joint"), s("Left_clavicle_sternoclavicular_joint"));
    });
    registerPair(f, "Left_humerus_humeroulnar_frame", [&](auto s, int side) { return humerus(s, side, true); });
    registerPair(f, "Left_ulna_humeroulnar_frame", [](auto s, int side) {
        return define(Names<3>{s("Medial_epicondyle_of_left_humerus"), s("Lateral_epicondyle_of_left_humerus"),
                               s("Styloid_process_of_left_ulna")},
                      [side](FrameTransform& fr, const Points<3>& p) {
                          computeUlnaFrame(fr, p[2], p[1], p[0], side);
                          // The same origin as the humerus frame of this joint; the axes are
                          // computed separately, with the ulna's styloid process in place of the
                          // humeral head.
                          fr.translation() = mid(p[1], p[0]);
                      });
    });
    registerPair(f, "Left_radius_radiocarpal_frame", [&](auto s, int side) { return radius(s, side); });
    // Same landmarks and same builder as the radius side, so both frames of this joint come out
    // equal.
    registerPair(f, "Left_carpal_radiocarpal_frame", [&](auto s, int side) { return radius(s, side); });
}

// Runs from top to bottom without gaps, because each entry is paired with the next one; S1 is
// absent and supplied by the joint loop after L5.
const char* const kVertebrae[] = {"C1", "C2", "C3", "C4", "C5",  "C6",  "C7",  "T1", "T2", "T3", "T4", "T5",
                                  "T6", "T7", "T8", "T9", "T10", "T11", "T12", "L1", "L2", "L3", "L4", "L5"};

std::string upperPlate(const std::string& v)
{
    return v == "S1" ? std::string("Center_Sacral_Plate") : "Center_upper_plate_of_" + v;
}

std::string lowerPlate(const std::string& v)
{
    return "Center_lower_plate_of_" + v;
}

void registerHeadAndSpine(FrameFactory& f)
{
    f.registerFrame("Skull_C1_frame", midpoint("Center_atlanto_occipital_joint", "Center_atlanto_occipital_joint"));
    f.registerFrame("C1_Skull_frame", midpoint("Center_atlanto_occipital_joint", "Center_atlanto_occipital_joint"));

    // Both frames of a joint between neighbouring vertebrae sit midway between the two plates.
    const std::size_t count = sizeof(kVertebrae) / sizeof(kVertebrae[0]);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string upper = kVertebrae[i];
        // The first pass pairs C1 with C2 and registers "C1_C2_arch_frame" and "C2_C1_arch_frame",
        // both midway between the lower plate of C1 and the upper plate of C2. In the last pass, i
        // = 23, there is no next entry, so L5 is paired with S1 and upperPlate answers
        // "Center_Sacral_Plate".
        const std::string lower = i + 1 < count ? kVertebrae[i + 1] : "S1";
        f.registerFrame(upper + "_" + lower + "_arch_frame", midpoint(upperPlate(lower), lowerPlate(upper)));
        f.registerFrame(lower + "_" + upper + "_arch_frame", midpoint(lowerPlate(upper), upperPlate(lower)));
    }

    // C1 gets its own definition from its arches and facets, which is why the loop below starts at
    // index 1, C2.
    f.registerFrame("C1_frame",
                    define(Names<4>{"Tuberosity_of_the_anterior_arch_of_C1", "Posterior_arch_of_C1",
                                    "Lower_articular_facet_of_C1_R", "Lower_articular_facet_of_C1_L"},
                           [](FrameTransform& fr, const Points<4>& p) { computeC1Frame(fr, p[3], p[2], p[1], p[0]); }));

    // Three ways to find a vertebral body's left-right direction, tried in this order.
    for (std::size_t i = 1; i < count; ++i) {
        const std::string v = kVertebrae[i];
        const std::pair<std::string, std::string> sides[] = {
            {"Lower_articular_facet_of_" + v + "_R", "Lower_articular_facet_of_" + v + "_L"},
            {"Right_point_of_the_inferior_plate_of_" + v, "Left_point_of_the_inferior_plate_of_" + v},
            {"Right_point_of_the_superior_plate_of_" + v, "Left_point_of_the_superior_plate_of_" + v},
        };
        // All three definitions go under one name, such as "L3_frame", and differ only in the pair
        // that gives the right and left points; each still needs both plate centres.
        for (const auto& side : sides)
            f.registerFrame(v + "_frame", define(Names<4>{side.first, side.second, upperPlate(v), lowerPlate(v)},
                                                 [](FrameTransform& fr, const Points<4>& p) {
                                                     // Here the origin is set before the helper, not
                                                     // after it as in the arm and femur frames, so
                                                     // anything computeVertebraFrame does to the
                                                     // translation has the last word. Check that helper
                                                     // before changing the order.
                                                     fr.translation() = mid(p[3], p[2]);
                                                     computeVertebraFrame(fr, p[3], p[2], p[1], p[0]);
                                                 }));
    }
}

void registerPelvisAndLegs(FrameFactory& f)
{
    // The lower-case word goes into the frame name, the capitalised one into the landmark:
    // "Pelvis_right_hip_frame" uses "Right_acetabular_center". The other four landmarks are the
    // same for both hips, so only the centre passed to the helper changes.
    for (const auto& hip : {std::make_pair("right", "Right"), std::make_pair("left", "Left")}) {
        f.registerFrame(
            std::string("Pelvis_") + hip.first + "_hip_frame",
            define(
                Names<5>{"LPSIS", "RPSIS", "LASIS", "RASIS", std::string(hip.second) + "_acetabular_center"},
                [](FrameTransform& fr, const Points<5>& p) { computePelvisFrame(fr, p[4], p[3], p[2], p[1], p[0]); }));
    }
    f.registerFrame("Pelvic_frame", define(Names<6>{"Right_acetabular_center", "Left_acetabular_center", "LPSIS",
                                                    "RPSIS", "LASIS", "RASIS"},
                                           [](FrameTransform& fr, const Points<6>& p) {
                                               // The two hip centres take indices 0 and 1 here,
                                               // moving the other landmarks to 2 to 5; the helper
                                               // still receives them as RASIS, LASIS, RPSIS, LPSIS,
                                               // as for the single hips.
                                               const Point centre = (p[1] + p[0]) / 2.0;
                                               computePelvisFrame(fr, centre, p[5], p[4], p[3], p[2]);
                                           }));

    auto femur = [](auto s, int side, bool originAtKnee) {
        return define(Names<3>{s("Medial_epicondyle_of_left_femur"), s("Lateral_epicondyle_of_left_femur"),
                               s("Head_center_of_left_femur")},
                      [side, originAtKnee](FrameTransform& fr, const Points<3>& p) {
                          computeFemurFrame(fr, p[2], p[1], p[0], side);
                          if (originAtKnee)
                              fr.translation() = mid(p[1], p[0]);
                      });
    };
    auto ankle = [](auto s, int side, bool calcaneus) {
        return define(Names<4>{s("Tip_medial_malleolus_of_left_tibia"), s("Tip_lateral_malleolus_of_left_fibula"),
                               s("Medial_point_medial_condyle_of_left_tibia"),
                               s("Lateral_point_lateral_condyle_of_left_tibia")},
                      [side, calcaneus](FrameTransform& fr, const Points<4>& p) {
                          // One set of landmarks serves both bones and the flag picks the helper.
                          // No translation is set here, so the origin is whatever the helper
                          // leaves in the frame.
                          if (calcaneus)
                              computeCalcaneusFrame(fr, p[3], p[2], p[1], p[0], side);
                          else
                              computeTibiaAnkleFrame(fr, p[3], p[2], p[1], p[0], side);
                      });
    };
    registerPair(f, "Left_femur_hip_frame", [&](auto s, int side) { return femur(s, side, false); });
    registerPair(f, "Left_femur_knee_frame", [&](auto s, int side) { return femur(s, side, true); });
    registerPair(f, "Left_tibia_knee_frame", [](auto s, int side) {
        // Needs both epicondyles of the femur besides the four shank landmarks, so landmarks of
        // the lower leg alone are not enough for this frame.
        return define(Names<6>{s("Tip_medial_malleolus_of_left_tibia"), s("Tip_lateral_malleolus_of_left_fibula"),
                               s("Medial_point_medial_condyle_of_left_tibia"),
                               s("Lateral_point_lateral_condyle_of_left_tibia"), s("Medial_epicondyle_of_left_femur"),
                               s("Lateral_epicondyle_of_left_femur")},
                      [side](FrameTransform& fr, const Points<6>& p) {
                          computeTibiaKneeFrame(fr, p[5], p[4], p[3], p[2], p[1], p[0], side);
                      });
    });
    registerPair(f, "Left_tibia_ankle_frame", [&](auto s, int side) { return ankle(s, side, false); });
    registerPair(f, "Left_calcaneus_ankle_frame", [&](auto s, int side) { return ankle(s, side, true); });
}

// Runs while the library loads, so the table is complete before any caller can reach it.
const bool registered = [] {
    FrameFactory& factory = FrameFactory::instance();
    // The three groups share no frame name, so their order is free. An exception escaping from
    // here would end the program, as it would be thrown while a namespace-scope constant is
    // initialised.
    registerArms(factory);
    registerHeadAndSpine(factory);
    registerPelvisAndLegs(factory);
    return true;
}();

} // namespace
} // namespace ontobase
