#pragma once
// Internal: the geometric constructions shared by the anatomical frame definitions.
// Each writes the three axis columns of frame (and the origin, except the vertebra one)
// from landmark positions. None throws or allocates; degenerate input gives zero axes,
// never a division by zero. Side 1 is the right side; any other value the left.

#include "ontobase/FrameFactory.h"

#if defined(__GNUC__)
#define ONTOBASE_LOCAL __attribute__((visibility("hidden")))
#else
#define ONTOBASE_LOCAL
#endif

namespace ontobase {

using Point = Eigen::Vector3d;

ONTOBASE_LOCAL void computeVertebraFrame(FrameTransform& frame, const Point& lowerPlate, const Point& upperPlate,
                                         const Point& leftPoint, const Point& rightPoint);
ONTOBASE_LOCAL void computeC1Frame(FrameTransform& frame, const Point& leftFacet, const Point& rightFacet,
                                   const Point& posteriorArch, const Point& anteriorTubercle);
ONTOBASE_LOCAL void computePelvisFrame(FrameTransform& frame, const Point& center, const Point& rightAsis,
                                       const Point& leftAsis, const Point& rightPsis, const Point& leftPsis);
ONTOBASE_LOCAL void computeFemurFrame(FrameTransform& frame, const Point& head, const Point& lateralEpicondyle,
                                      const Point& medialEpicondyle, int side);
ONTOBASE_LOCAL void computeHumerusFrame(FrameTransform& frame, const Point& head, const Point& lateralEpicondyle,
                                        const Point& medialEpicondyle, int side);
ONTOBASE_LOCAL void computeUlnaFrame(FrameTransform& frame, const Point& ulnarStyloid, const Point& lateralEpicondyle,
                                     const Point& medialEpicondyle, int side);
ONTOBASE_LOCAL void computeRadiusFrame(FrameTransform& frame, const Point& ulnarStyloid, const Point& radialStyloid,
                                       const Point& lateralEpicondyle, int side);
ONTOBASE_LOCAL void computeTibiaAnkleFrame(FrameTransform& frame, const Point& lateralCondyle,
                                           const Point& medialCondyle, const Point& lateralMalleolus,
                                           const Point& medialMalleolus, int side);
ONTOBASE_LOCAL void computeTibiaKneeFrame(FrameTransform& frame, const Point& lateralEpicondyle,
                                          const Point& medialEpicondyle, const Point& lateralCondyle,
                                          const Point& medialCondyle, const Point& lateralMalleolus,
                                          const Point& medialMalleolus, int side);
ONTOBASE_LOCAL void computeCalcaneusFrame(FrameTransform& frame, const Point& lateralCondyle,
                                          const Point& medialCondyle, const Point& lateralMalleolus,
                                          const Point& medialMalleolus, int side);

} // namespace ontobase
