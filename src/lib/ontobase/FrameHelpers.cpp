/*
 * Builds bone coordinate frames from landmark points: axes come from normalised differences and
 * cross products and are written as the columns of the frame's linear part, mostly together with
 * an origin. The axes are right-handed, x cross y pointing along z. Functions that take a side
 * compute the direction for side 1 and flip it otherwise, because lateral and medial points change
 * places between the two sides of the body and so reverse the cross products.
 */
#include "ontobase/FrameHelpers.h"

namespace ontobase {
namespace {

// Unit vector, or the vector itself when it is zero: coincident landmarks give a zero
// axis rather than NaNs (the required-landmark query runs every definition on zeros).
Point unit(const Point& v)
{
    const double squared = v.squaredNorm();
    return squared > 0.0 ? Point(v / std::sqrt(squared)) : v;
}

Point mid(const Point& a, const Point& b)
{
    return (a + b) * 0.5;
}

void setAxes(FrameTransform& frame, const Point& x, const Point& y, const Point& z)
{
    frame.linear().col(0) = x;
    frame.linear().col(1) = y;
    frame.linear().col(2) = z;
}

bool isRight(int side)
{
    // Every value other than 1 counts as left.
    return side == 1;
}

} // namespace

void computeVertebraFrame(FrameTransform& frame, const Point& lowerPlate, const Point& upperPlate,
                          const Point& leftPoint, const Point& rightPoint)
{
    // Only the axes are written in this function; the translation stays as the caller set it.
    const Point y = unit(upperPlate - lowerPlate);
    const Point z = unit(rightPoint - leftPoint);
    // z is not made perpendicular to y: x then carries the sine of their angle.
    setAxes(frame, y.cross(z), y, z);
}

void computeC1Frame(FrameTransform& frame, const Point& leftFacet, const Point& rightFacet, const Point& posteriorArch,
                    const Point& anteriorTubercle)
{
    frame.translation() = mid(posteriorArch, anteriorTubercle);
    const Point z = unit(rightFacet - leftFacet);
    const Point w = unit(anteriorTubercle - posteriorArch);
    // z and w need not be perpendicular, so y, and x after it, has the sine of their angle as its
    // length: 1 at 90 degrees, about 0.87 at 60.
    const Point y = z.cross(w);
    setAxes(frame, y.cross(z), y, z);
}

void computePelvisFrame(FrameTransform& frame, const Point& center, const Point& rightAsis, const Point& leftAsis,
                        const Point& rightPsis, const Point& leftPsis)
{
    frame.translation() = center;
    const Point m = mid(rightPsis, leftPsis);
    const Point z = unit(rightAsis - leftAsis);
    // Both edges start at m and z is along their difference, so this normal is perpendicular to z
    // and x comes out with unit length. Edges (1,0,1) and (1,0,-1) give (0,2,0), hence y =
    // (0,1,0).
    const Point y = unit((rightAsis - m).cross(leftAsis - m));
    setAxes(frame, y.cross(z), y, z);
}

void computeHumerusFrame(FrameTransform& frame, const Point& head, const Point& lateralEpicondyle,
                         const Point& medialEpicondyle, int side)
{
    frame.translation() = head;
    const Point y = unit(head - mid(lateralEpicondyle, medialEpicondyle));
    // Normal of the plane through the three points; y lies in that plane, so x is perpendicular to
    // it. Head (0,10,0), lateral (0,0,1) and medial (0,0,-1) give (20,0,0), hence x = (1,0,0).
    // With the epicondyles swapped, as on the left, the sign turns and the flip below restores it.
    Point x = unit((head - lateralEpicondyle).cross(head - medialEpicondyle));
    if (!isRight(side))
        x = -x;
    setAxes(frame, x, y, x.cross(y));
}

void computeFemurFrame(FrameTransform& frame, const Point& head, const Point& lateralEpicondyle,
                       const Point& medialEpicondyle, int side)
{
    frame.translation() = head;
    const Point y = unit(head - mid(lateralEpicondyle, medialEpicondyle));
    // The plane normal crossed with y gives the in-plane direction perpendicular to y. With the
    // points of the computeHumerusFrame example this is (1,0,0) cross (0,1,0) = (0,0,1), towards
    // the lateral epicondyle.
    Point z = unit(((lateralEpicondyle - head).cross(medialEpicondyle - head)).cross(y));
    if (!isRight(side))
        z = -z;
    // x is derived after the flip, so it turns together with z and the frame stays right-handed.
    setAxes(frame, y.cross(z), y, z);
}

void computeUlnaFrame(FrameTransform& frame, const Point& ulnarStyloid, const Point& lateralEpicondyle,
                      const Point& medialEpicondyle, int side)
{
    frame.translation() = ulnarStyloid;
    const Point y = unit(mid(lateralEpicondyle, medialEpicondyle) - ulnarStyloid);
    // Medial comes first, the reverse of computeHumerusFrame, because the single point now lies at
    // the lower end of y; the other order would turn x round.
    Point x = unit((ulnarStyloid - medialEpicondyle).cross(ulnarStyloid - lateralEpicondyle));
    if (!isRight(side))
        x = -x;
    setAxes(frame, x, y, x.cross(y));
}

void computeRadiusFrame(FrameTransform& frame, const Point& ulnarStyloid, const Point& radialStyloid,
                        const Point& lateralEpicondyle, int side)
{
    frame.translation() = radialStyloid;
    const Point y = unit(lateralEpicondyle - radialStyloid);
    // The edges start at the lateral epicondyle, and the first one runs along y, so x is
    // perpendicular to y.
    Point x = unit((radialStyloid - lateralEpicondyle).cross(ulnarStyloid - lateralEpicondyle));
    if (!isRight(side))
        x = -x;
    setAxes(frame, x, y, x.cross(y));
}

void computeTibiaAnkleFrame(FrameTransform& frame, const Point& lateralCondyle, const Point& medialCondyle,
                            const Point& lateralMalleolus, const Point& medialMalleolus, int side)
{
    frame.translation() = mid(lateralMalleolus, medialMalleolus);
    const Point k = mid(medialCondyle, lateralCondyle);
    Point z = unit(lateralMalleolus - medialMalleolus);
    Point x = unit((k - lateralMalleolus).cross(k - medialMalleolus));
    // Both signs flip together, which leaves z cross x unchanged: y points from the malleoli
    // towards the condyles on either side.
    if (!isRight(side)) {
        z = -z;
        x = -x;
    }
    setAxes(frame, x, z.cross(x), z);
}

void computeTibiaKneeFrame(FrameTransform& frame, const Point& lateralEpicondyle, const Point& medialEpicondyle,
                           const Point& lateralCondyle, const Point& medialCondyle, const Point& lateralMalleolus,
                           const Point& medialMalleolus, int side)
{
    // The epicondyles give only the origin; the axes come from the condyles and malleoli.
    frame.translation() = mid(lateralEpicondyle, medialEpicondyle);
    const Point k = mid(lateralCondyle, medialCondyle);
    const Point a = mid(lateralMalleolus, medialMalleolus);
    const Point y = unit(k - a);
    Point x = unit((medialCondyle - a).cross(lateralCondyle - a));
    if (!isRight(side))
        x = -x;
    setAxes(frame, x, y, x.cross(y));
}

void computeCalcaneusFrame(FrameTransform& frame, const Point& lateralCondyle, const Point& medialCondyle,
                           const Point& lateralMalleolus, const Point& medialMalleolus, int side)
{
    const Point a = mid(lateralMalleolus, medialMalleolus);
    frame.translation() = a;
    const Point y = unit(mid(lateralCondyle, medialCondyle) - a);
    // Same axis formulas as computeTibiaKneeFrame, only the origin differs: a change of sign or
    // order in one makes the two frames disagree.
    Point x = unit((medialCondyle - a).cross(lateralCondyle - a));
    if (!isRight(side))
        x = -x;
    setAxes(frame, x, y, x.cross(y));
}

} // namespace ontobase
