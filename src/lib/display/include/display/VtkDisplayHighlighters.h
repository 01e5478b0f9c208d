/*
 * Declares the makers of overlay objects together with the state of the selection boxes. The const
 * factories cannot alter the plain fields, whereas both SelectionBox overloads, RemoveSelectedBox
 * and the two stepping methods are non-const and may change selectionBoxes or selectedBox. That
 * state belongs to each instance: vtkMousePickStyleMORVA holds one by value, so its colours and
 * boxes are separate from those of another instance.
 */
#pragma once

#include <map>
#include <memory>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

class vtkAxesActor;
class vtkDataSet;
class vtkFloatArray;
class vtkGlyph3DMapper;
class vtkIntArray;
class vtkLookupTable;
class vtkPoints;
class vtkPolyData;

namespace morva {
namespace korpo {
class Node;
class vtkOBBNodeWNeighbors;
} // namespace korpo

class VtkDisplayActor;

// Factory of the overlay geometry drawn over the model (glyphs, lookup tables, boxes, frames,
// planes, points, lines) and keeper of the selection boxes. Factories register nothing: the
// caller adds what they return to the view. Colour words are 0xAARRGGBB.
class VtkDisplayHighlighters
{
public:
    using Boxes = std::map<int, std::shared_ptr<korpo::vtkOBBNodeWNeighbors>>;

    // Alpha ff, red 00, green dd, blue 00: an opaque green. The byte dd is 221, which is about
    // 0.87 on a 0..1 scale (221 / 255).
    unsigned int selectionColor = 0xff00dd00;
    unsigned int pointHighlightColor = 0xff0000dd;
    unsigned int groupColor = 0xff00dddd;
    unsigned int landmarkColor = 0xffb2b200;
    bool visualizeBoxes = true;
    unsigned int pointColor = 0xffffffff;
    int selectedBox = -1;
    // Copying this object copies the map but shares the boxes, as the values are shared_ptr.
    // Erasing a key does not renumber the others, so keys may have gaps.
    Boxes selectionBoxes;

    vtkSmartPointer<vtkGlyph3DMapper> AllPoints(vtkSmartPointer<vtkDataSet> points, double radius) const;
    vtkSmartPointer<vtkGlyph3DMapper> CellNormals(vtkSmartPointer<vtkPolyData> surface, double length) const;
    vtkSmartPointer<vtkLookupTable> CreateBinaryColorLUT(float r0, float g0, float b0, float a0, float r1, float g1,
                                                         float b1, float a1, int index0, int index1) const;
    vtkSmartPointer<vtkLookupTable> CreateBinaryColorLUT(float r0, float g0, float b0, float a0, unsigned int argb,
                                                         int index0, int index1) const;
    vtkSmartPointer<vtkLookupTable> CreateColorLUT(vtkFloatArray* colors, vtkIntArray* ids) const;
    // The compiler sees array parameters as plain pointers and checks no length: the caller must
    // supply three doubles for corner and three rows of three for edges.
    vtkSmartPointer<VtkDisplayActor> SelectionBox(double corner[3], double edges[3][3]);
    vtkSmartPointer<VtkDisplayActor> SelectionBox(std::shared_ptr<korpo::vtkOBBNodeWNeighbors> box);
    vtkSmartPointer<VtkDisplayActor> SelectionRectangle(double centre[3], double axis1[3], double axis2[3],
                                                        double length1, double length2) const;
    vtkSmartPointer<VtkDisplayActor> cube(double centre[3]) const;
    vtkSmartPointer<vtkAxesActor> frame(const double matrix[16], const double& length) const;
    // Node is passed by value but only declared above, so a caller needs its full definition.
    vtkSmartPointer<vtkAxesActor> frame(korpo::Node origin, korpo::Node xPoint, korpo::Node yPoint) const;
    vtkSmartPointer<vtkAxesActor> normalFrame(const Eigen::Vector3d& position) const;
    vtkSmartPointer<VtkDisplayActor> plane(korpo::Node centre, korpo::Node point1, korpo::Node point2) const;
    vtkSmartPointer<VtkDisplayActor> point(double x, double y, double z, double radius, float r, float g,
                                           float b) const;
    vtkSmartPointer<VtkDisplayActor> polyLine(vtkSmartPointer<vtkPoints> points) const;
    vtkSmartPointer<VtkDisplayActor> polygon(vtkSmartPointer<vtkPoints> points) const;

    // The live map, not a copy: changes made through the pointer take effect here, and selectedBox
    // is not adjusted with them.
    Boxes* GetSelectionBoxes() { return &selectionBoxes; }
    void RemoveSelectedBox();
    void SelectNextSelectionBox();
    void SelectPrevSelectionBox();

    // Red, green and blue of a 0xAARRGGBB word in 0..1.
    static void unpackRgb(unsigned int argb, double rgb[3]);
};

} // namespace morva
