/*
 * Builds the VTK actors, mappers and lookup tables that mark things in a view: sphere and arrow
 * glyphs, selection boxes and rectangles, axes, planes, lines and polygons. Most builders here
 * follow one path, from points or a VTK source through actorOf to a finished actor; the caller
 * gets it back and must put it in a scene itself. Packed selection colours pass through unpackRgb.
 * Selection boxes also leave state behind: SelectionBox stores each box in selectionBoxes under a
 * fresh integer id, and selectedBox holds the id of the current one, or -1 for none. The next and
 * previous methods move that id through the map, and RemoveSelectedBox erases the entry it names.
 */
#include "display/VtkDisplayHighlighters.h"

#include <cmath>
#include <iostream>
#include <iterator>
#include <sstream>

#include <vtkArrowSource.h>
#include <vtkAxesActor.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCubeSource.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkGlyph3DMapper.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyLine.h>
#include <vtkPolygon.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>

#include "display/VtkDisplayActor.h"
#include "korpo/Node.h"
#include "korpo/vtkOBBNodeWNeighbors.h"
#include "korpo/vtkSelectionTools.h"

namespace morva {

namespace {

// Wraps ready-made geometry. The mapper takes the data object directly, with no upstream filter to
// run again, so later changes show only if this same object is modified.
vtkSmartPointer<VtkDisplayActor> actorOf(vtkPolyData* data)
{
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(data);
    auto actor = vtkSmartPointer<VtkDisplayActor>::New();
    actor->SetMapper(mapper);
    return actor;
}

// Connects to the source's output port instead of handing over its data. The connection keeps the
// source alive after the caller's pointer is gone, and the mapper runs the source when it updates,
// so callers need no Update unless they read the output themselves.
vtkSmartPointer<VtkDisplayActor> actorOf(vtkAlgorithm* source)
{
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(source->GetOutputPort());
    auto actor = vtkSmartPointer<VtkDisplayActor>::New();
    actor->SetMapper(mapper);
    return actor;
}

// The axes actor keeps a reference to the transform, so changing that transform afterwards moves
// the axes too. Empty label texts stop the X, Y and Z captions from being drawn.
vtkSmartPointer<vtkAxesActor> unlabelledAxes(vtkTransform* transform, double length)
{
    auto axes = vtkSmartPointer<vtkAxesActor>::New();
    axes->SetUserTransform(transform);
    axes->SetXAxisLabelText("");
    axes->SetYAxisLabelText("");
    axes->SetZAxisLabelText("");
    axes->SetTotalLength(length, length, length);
    return axes;
}

// Angle in radians, from 0 to pi, between v and a coordinate axis (0 for x, 1 for y, 2 for z). The
// dot product with a unit axis is just that component, so (1, 1, 0) against axis 0 gives acos(1 /
// 1.414), about 45 degrees. The vector must not be zero, because its length is the divisor.
double angleTo(const double v[3], int axis)
{
    const double norm = vtkMath::Norm(v);
    return std::acos(v[axis] / norm);
}

} // namespace

// Splits a packed colour into fractions from 0 to 1 and ignores the top byte, so callers must
// handle alpha themselves. For example, 0x80FF8040 gives about (1.0, 0.502, 0.251).
void VtkDisplayHighlighters::unpackRgb(unsigned int argb, double rgb[3])
{
    rgb[0] = ((argb >> 16) & 0xffu) / 255.0;
    rgb[1] = ((argb >> 8) & 0xffu) / 255.0;
    rgb[2] = (argb & 0xffu) / 255.0;
}

// One sphere source is drawn at every input point by the glyph mapper, which avoids building a
// separate sphere for each.
vtkSmartPointer<vtkGlyph3DMapper> VtkDisplayHighlighters::AllPoints(vtkSmartPointer<vtkDataSet> points,
                                                                    double radius) const
{
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(0, 0, 0);
    sphere->SetRadius(radius);
    auto mapper = vtkSmartPointer<vtkGlyph3DMapper>::New();
    mapper->OrientOff();
    mapper->SetSourceConnection(0, sphere->GetOutputPort());
    mapper->SetInputData(points);
    // With data scaling off, point arrays cannot change the sphere size, and the default scale
    // factor of 1 leaves the radius in model units.
    mapper->SetScaleModeToNoDataScaling();
    return mapper;
}

// Draws one arrow per cell, starting at the mean of the cell's corner points. The surface passed
// in is changed, because the normals are computed in place on it.
vtkSmartPointer<vtkGlyph3DMapper> VtkDisplayHighlighters::CellNormals(vtkSmartPointer<vtkPolyData> surface,
                                                                      double length) const
{
    korpo::vtkSelectionTools::computeNormalizedNormalsInPlace(surface);
    vtkDataArray* normals = surface->GetCellData()->GetNormals();
    auto centroids = vtkSmartPointer<vtkPoints>::New();
    const vtkIdType nCells = surface->GetNumberOfCells();
    // Centroid i must belong to cell i: the cell normals are reused below as point normals, and
    // the two are matched by index alone.
    centroids->SetNumberOfPoints(nCells);
    auto cellIds = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < nCells; ++i) {
        surface->GetCellPoints(i, cellIds);
        const vtkIdType n = cellIds->GetNumberOfIds();
        double c[3] = {0, 0, 0};
        for (vtkIdType k = 0; k < n; ++k) {
            double p[3];
            surface->GetPoint(cellIds->GetId(k), p);
            c[0] += p[0];
            c[1] += p[1];
            c[2] += p[2];
        }
        // A cell without points skips the division and keeps its centroid at (0, 0, 0), so the
        // numbering still lines up with the normals. A triangle (0,0,0), (3,0,0), (0,3,0) gets the
        // centroid (1, 1, 0).
        if (n > 0)
            for (double& v : c)
                v /= static_cast<double>(n);
        centroids->SetPoint(i, c);
    }
    auto input = vtkSmartPointer<vtkPolyData>::New();
    input->SetPoints(centroids);
    // The cell normals become point data because the glyph mapper reads its orientation from the
    // arrays of the points it draws at.
    input->GetPointData()->SetNormals(normals);

    auto arrow = vtkSmartPointer<vtkArrowSource>::New();
    arrow->SetTipResolution(3);
    arrow->SetTipLength(0.3);
    arrow->SetTipRadius(0.1);
    auto mapper = vtkSmartPointer<vtkGlyph3DMapper>::New();
    mapper->SetSourceConnection(arrow->GetOutputPort());
    mapper->SetInputData(input);
    mapper->SetOrientationArray(vtkDataSetAttributes::NORMALS);
    // Direction mode treats each normal as a vector to point the arrow along; the alternative
    // reads the three numbers as rotation angles.
    mapper->SetOrientationModeToDirection();
    // VTK's arrow is one unit long, so the scale factor is directly the drawn length.
    mapper->SetScaleFactor(length);
    mapper->OrientOn();
    mapper->Update();
    return mapper;
}

// Makes a table of exactly two colours. index0 and index1 say which slot each colour takes, so
// they must be 0 and 1 in either order.
vtkSmartPointer<vtkLookupTable> VtkDisplayHighlighters::CreateBinaryColorLUT(float r0, float g0, float b0, float a0,
                                                                             float r1, float g1, float b1, float a1,
                                                                             int index0, int index1) const
{
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    lut->SetNumberOfTableValues(2);
    // Build fills the table with VTK's default colour ramp, and the two calls after it overwrite
    // both slots. Passing the same index twice would leave a ramp colour in the other slot.
    lut->Build();
    lut->SetTableValue(index0, r0, g0, b0, a0);
    lut->SetTableValue(index1, r1, g1, b1, a1);
    return lut;
}

// Takes the second colour packed as ARGB. Unlike unpackRgb, it uses the top byte as alpha, so
// 0x00FF0000 gives a fully transparent red and 0xFFFF0000 an opaque one.
vtkSmartPointer<vtkLookupTable> VtkDisplayHighlighters::CreateBinaryColorLUT(float r0, float g0, float b0, float a0,
                                                                             unsigned int argb, int index0,
                                                                             int index1) const
{
    const auto byte = [argb](int shift) { return static_cast<float>(((argb >> shift) & 0xffu) / 255.0); };
    return CreateBinaryColorLUT(r0, g0, b0, a0, byte(16), byte(8), byte(0), byte(24), index0, index1);
}

// Tuple i of colors becomes table entry i, read as red, green, blue and alpha. Bad arguments give
// a table that was never filled rather than a null pointer, so a null check by the caller does not
// detect the failure.
vtkSmartPointer<vtkLookupTable> VtkDisplayHighlighters::CreateColorLUT(vtkFloatArray* colors, vtkIntArray* ids) const
{
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    if (!colors || !ids || colors->GetNumberOfComponents() != 4) {
        std::cerr << "Wrong parameters in CreateColorLUT, returning empty LUT!" << std::endl;
        return lut;
    }
    lut->SetNumberOfTableValues(colors->GetNumberOfTuples());
    lut->Build();
    for (vtkIdType i = 0; i < colors->GetNumberOfTuples(); ++i)
        lut->SetTableValue(i, colors->GetTuple4(i));
    return lut;
}

// Copies the corner and the three edge vectors into a new box, so the caller's arrays may change
// or go away afterwards. The edges are full side vectors, not unit directions.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::SelectionBox(double corner[3], double edges[3][3])
{
    auto box = std::make_shared<korpo::vtkOBBNodeWNeighbors>();
    for (int k = 0; k < 3; ++k) {
        box->Corner[k] = corner[k];
        for (int j = 0; j < 3; ++j)
            box->Axes[k][j] = edges[k][j];
    }
    return SelectionBox(box);
}

// Draws the box and registers it in selectionBoxes, which shares ownership of it with the caller.
// The geometry is computed once here, so changing the box later does not move the actor.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::SelectionBox(std::shared_ptr<korpo::vtkOBBNodeWNeighbors> box)
{
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    // InsertNextCell on poly data needs its cell storage allocated beforehand. The figures are
    // just a size estimate.
    surface->AllocateEstimate(1000, 1000);
    auto points = vtkSmartPointer<vtkPoints>::New();
    const double* c = box->Corner;
    const double(*a)[3] = box->Axes;
    // Which of the edges A0, A1, A2 each corner adds to the box's corner; the faces below index these.
    const int combos[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    // For a box at the origin with edges (2,0,0), (0,3,0) and (0,0,4), the combination {1, 0, 1}
    // gives the point (2, 0, 4). Points must be inserted in table order because the faces refer to
    // them by position.
    for (const auto& k : combos) {
        double p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = c[j] + k[0] * a[0][j] + k[1] * a[1][j] + k[2] * a[2][j];
        points->InsertNextPoint(p);
    }
    surface->SetPoints(points);
    // The faces come in opposite pairs for A0, A1 and A2, the far side first. Their corners run so
    // that the normals point outwards when the three edges form a right-handed set; reordering the
    // corners of a face can flip it.
    const vtkIdType faces[6][4] = {{5, 4, 7, 6}, {0, 1, 2, 3}, {3, 2, 6, 7}, {1, 0, 4, 5}, {1, 5, 6, 2}, {4, 0, 3, 7}};
    for (const auto& f : faces)
        surface->InsertNextCell(VTK_QUAD, 4, f);

    // The new id is one above the highest in use, starting at 0: ids 0, 1 and 3 give 4. Gaps lower
    // down are not filled, but the highest id becomes free again once its box is removed. Ids from
    // here are never negative, which keeps -1 available for "nothing selected".
    int id = 0;
    for (const auto& entry : selectionBoxes)
        if (entry.first >= id)
            id = entry.first + 1;
    selectionBoxes[id] = box;

    auto actor = actorOf(surface);
    actor->SetOriginalDataSet(surface);
    actor->SetName("morva_cur_selection_box" + std::to_string(id));
    double rgb[3];
    unpackRgb(selectionColor, rgb);
    actor->GetProperty()->SetDiffuseColor(rgb);
    actor->GetProperty()->SetOpacity(0.5);
    // The box is registered and its actor built even when boxes are not shown; the flag decides
    // the actor's visibility alone.
    actor->SetVisibility(visualizeBoxes);
    return actor;
}

// Builds a half-transparent rectangle from its centre, two directions and two full side lengths.
// Both axis arrays are overwritten: the caller gets them back as half-side vectors, not as the
// directions passed in.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::SelectionRectangle(double centre[3], double axis1[3],
                                                                            double axis2[3], double length1,
                                                                            double length2) const
{
    vtkMath::Normalize(axis1);
    vtkMath::Normalize(axis2);
    // The signed corner offsets below go half a side each way. An axis of (2, 0, 0) with length 10
    // is first normalised to (1, 0, 0) and then becomes (5, 0, 0), so the corners lie at -5 and +5
    // along it.
    vtkMath::MultiplyScalar(axis1, length1 / 2.0);
    vtkMath::MultiplyScalar(axis2, length2 / 2.0);
    auto points = vtkSmartPointer<vtkPoints>::New();
    // The signs walk round the outline in order; swapping two neighbouring corners would make the
    // quad cross itself.
    const int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& s : signs)
        points->InsertNextPoint(centre[0] + s[0] * axis1[0] + s[1] * axis2[0],
                                centre[1] + s[0] * axis1[1] + s[1] * axis2[1],
                                centre[2] + s[0] * axis1[2] + s[1] * axis2[2]);
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->AllocateEstimate(1000, 1000);
    data->SetPoints(points);
    const vtkIdType quad[4] = {0, 1, 2, 3};
    data->InsertNextCell(VTK_QUAD, 4, quad);
    auto actor = actorOf(data);
    actor->SetOriginalDataSet(data);
    double rgb[3];
    unpackRgb(selectionColor, rgb);
    actor->GetProperty()->SetDiffuseColor(rgb);
    actor->GetProperty()->SetOpacity(0.5);
    return actor;
}

// Makes a cube reaching 50 units each way from the centre, and prints its cell count, point count
// and points to standard output.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::cube(double centre[3]) const
{
    auto source = vtkSmartPointer<vtkCubeSource>::New();
    source->SetCenter(centre);
    source->SetXLength(100);
    source->SetYLength(100);
    source->SetZLength(100);
    // The output is empty until the source has run, so this must come before the counts and points
    // are read.
    source->Update();
    vtkPolyData* out = source->GetOutput();
    std::cout << "Cells: " << out->GetNumberOfCells() << "\n";
    std::cout << "Points: " << out->GetNumberOfPoints() << "\n";
    for (vtkIdType i = 1; i <= 24 && i <= out->GetNumberOfPoints(); ++i) {
        double p[3];
        out->GetPoint(i - 1, p);
        std::cout << "Point " << i << " :: " << p[0] << ", " << p[1] << ", " << p[2] << "\n";
    }
    auto actor = actorOf(source);
    actor->GetProperty()->SetOpacity(0.5);
    actor->SetOriginalDataSet(out);
    return actor;
}

// The sixteen values form a 4 by 4 matrix in row order, with the translation at indices 3, 7 and
// 11.
vtkSmartPointer<vtkAxesActor> VtkDisplayHighlighters::frame(const double matrix[16], const double& length) const
{
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->Identity();
    transform->Concatenate(matrix);
    return unlabelledAxes(transform, length);
}

vtkSmartPointer<vtkAxesActor> VtkDisplayHighlighters::frame(korpo::Node origin, korpo::Node xPoint,
                                                            korpo::Node yPoint) const
{
    const double o[3] = {origin.getCoordX(), origin.getCoordY(), origin.getCoordZ()};
    const double u[3] = {xPoint.getCoordX() - o[0], xPoint.getCoordY() - o[1], xPoint.getCoordZ() - o[2]};
    const double v[3] = {yPoint.getCoordX() - o[0], yPoint.getCoordY() - o[1], yPoint.getCoordZ() - o[2]};
    const double yAxis[3] = {0, 1, 0};
    double w[3];
    vtkMath::Cross(v, yAxis, w);
    auto transform = vtkSmartPointer<vtkTransform>::New();
    // vtkTransform premultiplies by default, so the translation given first is applied last. The
    // rotations therefore turn the axes about their own origin before they move to o.
    transform->Translate(o);
    transform->RotateWXYZ(vtkMath::DegreesFromRadians(angleTo(u, 0)), 1, 0, 0);
    transform->RotateWXYZ(vtkMath::DegreesFromRadians(angleTo(v, 1)), 0, 1, 0);
    transform->RotateWXYZ(vtkMath::DegreesFromRadians(angleTo(w, 2)), 0, 0, 1);
    return unlabelledAxes(transform, 100);
}

// Only a translation is set, so the axes stay parallel to the world axes whatever the position.
vtkSmartPointer<vtkAxesActor> VtkDisplayHighlighters::normalFrame(const Eigen::Vector3d& position) const
{
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->Translate(position.x(), position.y(), position.z());
    return unlabelledAxes(transform, 100);
}

vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::plane(korpo::Node centre, korpo::Node point1,
                                                               korpo::Node point2) const
{
    auto source = vtkSmartPointer<vtkPlaneSource>::New();
    source->SetCenter(centre.getCoordX(), centre.getCoordY(), centre.getCoordZ());
    source->SetPoint1(point1.getCoordX(), point1.getCoordY(), point1.getCoordZ());
    source->SetPoint2(point2.getCoordX(), point2.getCoordY(), point2.getCoordZ());
    // The grid has 1000 by 1000 quads, a million cells, so each plane is costly in memory and in
    // filter time.
    source->SetXResolution(1000);
    source->SetYResolution(1000);
    source->Update();
    auto actor = actorOf(source);
    actor->GetProperty()->SetOpacity(0.5);
    actor->SetOriginalDataSet(source->GetOutput());
    return actor;
}

vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::point(double x, double y, double z, double radius, float r,
                                                               float g, float b) const
{
    // The coordinates are printed with the stream's default six significant digits, so an x of
    // 1.2345678 appears in the name as 1.23457.
    std::ostringstream name;
    name << "point_" << x << "_" << y << "_" << z;
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(x, y, z);
    sphere->SetRadius(radius);
    auto actor = actorOf(sphere);
    actor->SetName(name.str());
    actor->GetProperty()->SetDiffuseColor(r, g, b);
    return actor;
}

// Joins the points in the order given, using ids 0 to n - 1. The line stays open unless the last
// point repeats the first. The actor's data shares the points object, it does not copy it.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::polyLine(vtkSmartPointer<vtkPoints> points) const
{
    auto line = vtkSmartPointer<vtkPolyLine>::New();
    line->GetPointIds()->SetNumberOfIds(points->GetNumberOfPoints());
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
        line->GetPointIds()->SetId(i, i);
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->InsertNextCell(line);
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    data->SetLines(cells);
    return actorOf(data);
}

// Works like polyLine, but the ids form a filled face whose last point joins back to the first by
// itself, so the first point need not be repeated.
vtkSmartPointer<VtkDisplayActor> VtkDisplayHighlighters::polygon(vtkSmartPointer<vtkPoints> points) const
{
    auto poly = vtkSmartPointer<vtkPolygon>::New();
    poly->GetPointIds()->SetNumberOfIds(points->GetNumberOfPoints());
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
        poly->GetPointIds()->SetId(i, i);
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->InsertNextCell(poly);
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    data->SetPolys(cells);
    auto actor = actorOf(data);
    actor->GetProperty()->SetColor(1, 0, 0);
    return actor;
}

// Does nothing without a valid selection. Afterwards no box is selected, so a further call has no
// effect until SelectNextSelectionBox or SelectPrevSelectionBox picks one.
void VtkDisplayHighlighters::RemoveSelectedBox()
{
    if (selectedBox == -1)
        return;
    auto it = selectionBoxes.find(selectedBox);
    if (it == selectionBoxes.end())
        return;
    selectionBoxes.erase(it);
    selectedBox = -1;
}

void VtkDisplayHighlighters::SelectNextSelectionBox()
{
    if (selectionBoxes.empty())
        return;
    auto it = selectionBoxes.find(selectedBox);
    // The increment runs only if the current id was found, since the end iterator must not be
    // advanced. With ids 0, 2 and 5, a selection of 2 moves to 5, and 5 wraps to 0; no selection,
    // or a stale one, also starts at 0.
    if (it == selectionBoxes.end() || ++it == selectionBoxes.end())
        it = selectionBoxes.begin();
    selectedBox = it->first;
}

void VtkDisplayHighlighters::SelectPrevSelectionBox()
{
    if (selectionBoxes.empty())
        return;
    auto it = selectionBoxes.find(selectedBox);
    // A missing selection goes to the first box, just as in SelectNextSelectionBox. With ids 0, 2
    // and 5, a selection of 0 wraps to 5 and 5 steps back to 2.
    if (it == selectionBoxes.end())
        it = selectionBoxes.begin();
    else if (it == selectionBoxes.begin())
        it = std::prev(selectionBoxes.end());
    else
        --it;
    selectedBox = it->first;
}

} // namespace morva
