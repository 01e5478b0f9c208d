// The section's cut through the entities' surfaces, its control points and the contour geometry
// (measures, angular interpolation, circumference fit).
#include "bodygauge/AnthropoBodySection.h"

#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "ontobase/ontobase.h"

#include <vtkAppendFilter.h>
#include <vtkCellArray.h>
#include <vtkCutter.h>
#include <vtkIdList.h>
#include <vtkPlane.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStripper.h>
#include <vtkUnstructuredGrid.h>

#include <boost/math/tools/minima.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace morva::anthropometricmodel {

namespace {

// Turns the frame about one of its own axes, given as a column index, and leaves its origin where
// it is. The rotation multiplies from the left because the axis is taken in world coordinates. For
// the identity frame, axis 2 and 90 degrees, column 0 becomes (0, 1, 0).
Frame rotatedAbout(const Frame& frame, int axis, double degrees)
{
    Frame out = frame;
    const Eigen::Vector3d direction = frame.linear().col(axis).normalized();
    out.linear() = Eigen::AngleAxisd(degrees * M_PI / 180.0, direction).toRotationMatrix() * frame.linear();
    return out;
}

/// The envelope of a non-skin entity as a surface grid; face entries are node ids (or indices
/// for models whose mesh is defined by index), each checked against the envelope's nodes.
vtkSmartPointer<vtkUnstructuredGrid> envelopeGrid(const korpo::HumanBodyModel& model, const std::string& name,
                                                  const std::string& section)
{
    // Grid points follow the order of the envelope's node list, so each face entry has to become a
    // position in that list before it can be used as a cell id.
    const korpo::FEModel& fem = model.fem();
    const korpo::Entity& entity = model.metadata().entity(name);
    const auto& faces = entity.getEnvelopElements(fem);
    const auto& nodes = entity.getEnvelopNodes(fem);
    const auto& index = entity.getEnvelopNodesToIndexMap(fem);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(static_cast<vtkIdType>(nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const korpo::Node& node = fem.getNode(nodes[i]);
        points->SetPoint(static_cast<vtkIdType>(i), node.getCoordX(), node.getCoordY(), node.getCoordZ());
    }
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->Allocate(1000, 1000);
    grid->SetPoints(points);
    const bool byIndex = fem.getMeshDefType() == 0;
    vtkIdType ids[4];
    for (const auto& face : faces) {
        // This check also keeps the loop below within the four slots of ids.
        if (face.size() != 3 && face.size() != 4)
            throw std::runtime_error("Body section " + section + ": a face of the envelope of " + name + " has " +
                                     std::to_string(face.size()) + " nodes");
        for (std::size_t k = 0; k < face.size(); ++k) {
            if (byIndex) {
                if (face[k] >= nodes.size())
                    throw std::runtime_error("Body section " + section + ": the envelope of " + name +
                                             " refers to a point it does not hold");
                ids[k] = static_cast<vtkIdType>(face[k]);
            } else {
                // Here face entries are node ids, which need not be contiguous, so the map
                // translates each into its position in the point list.
                const auto it = index.find(face[k]);
                if (it == index.end())
                    throw std::runtime_error("Body section " + section + ": the envelope of " + name +
                                             " refers to node " + std::to_string(face[k]) + " it does not hold");
                ids[k] = static_cast<vtkIdType>(it->second);
            }
        }
        grid->InsertNextCell(face.size() == 3 ? VTK_TRIANGLE : VTK_QUAD, static_cast<vtkIdType>(face.size()), ids);
    }
    return grid;
}

} // namespace

// Joins the surfaces of all entities into one grid, so that a single plane cut covers them
// together. Skin entities have a mesh of their own in the model, while for others the envelope is
// assembled by envelopeGrid.
void AnthropoBodySection::buildCutGrid(korpo::HumanBodyModel* model)
{
    auto append = vtkSmartPointer<vtkAppendFilter>::New();
    for (const std::string& name : m_entities) {
        if (ontobase::isSkin(name)) {
            vtkUnstructuredGrid* mesh = model->fem().getFEModelVTK()->getEntity(name);
            if (!mesh)
                throw std::runtime_error("Body section " + m_name + ": entity " + name + " is not in the body model");
            append->AddInputData(mesh);
        } else {
            append->AddInputData(envelopeGrid(*model, name, m_name));
        }
    }
    append->Update();
    // When nothing was appended m_cutGrid is left alone. It then still has no points, and the next
    // doCompute tries to build it again.
    if (append->GetOutput()->GetNumberOfPoints() > 0)
        m_cutGrid->DeepCopy(append->GetOutput());
}

// Cuts the grid with the plane through the frame's origin, normal to its column 2, and returns one
// polyline in world coordinates. A plane can cross several separate parts, and the one whose mean
// point lies nearest the frame's origin is kept. The result has zero columns when the plane misses
// the grid.
Matrix3X AnthropoBodySection::cutContour()
{
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(m_localFrame.translation().data());
    plane->SetNormal(m_localFrame.linear().col(2).data());
    auto cutter = vtkSmartPointer<vtkCutter>::New();
    cutter->SetCutFunction(plane);
    cutter->SetInputData(m_cutGrid);
    cutter->Update();

    Matrix3X best(3, 0);
    if (cutter->GetOutput()->GetNumberOfPoints() > 0) {
        // The cutter yields loose line pieces. The stripper chains them into polylines, which
        // gives the points the contour order that the circumference and the angular neighbours
        // depend on.
        auto stripper = vtkSmartPointer<vtkStripper>::New();
        stripper->SetInputConnection(cutter->GetOutputPort());
        stripper->Update();
        vtkPolyData* strips = stripper->GetOutput();
        vtkPoints* points = strips->GetPoints();
        const vtkIdType pointCount = points ? points->GetNumberOfPoints() : 0;
        const Frame toFrame = m_localFrame.inverse(Eigen::Isometry);
        double bestDistance = 1e18;
        auto lines = vtkSmartPointer<vtkIdList>::New();
        vtkCellArray* cells = strips->GetLines();
        cells->InitTraversal();
        while (cells->GetNextCell(lines)) {
            const vtkIdType n = lines->GetNumberOfIds();
            if (n == 0)
                continue;
            Matrix3X polyline(3, n);
            for (vtkIdType i = 0; i < n; ++i) {
                const vtkIdType id = lines->GetId(i);
                if (id < 0 || id >= pointCount)
                    throw std::runtime_error("Body section " + m_name + ": the cut refers to a point it does not hold");
                points->GetPoint(id, polyline.col(i).data());
            }
            const double distance = (toFrame * Eigen::Vector3d(polyline.rowwise().mean())).norm();
            // The strict comparison keeps the first polyline when two are equally near.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = std::move(polyline);
            }
        }
    }
    return best;
}

// Places the frame on the parent, cuts, then moves the frame's origin to the mean of the contour.
// m_coord passes through the frame's coordinates for the control points and ends in world
// coordinates. A missed cut still counts as computed, with empty coordinates and control points.
void AnthropoBodySection::doCompute(korpo::HumanBodyModel* model)
{
    m_localFrame = m_parent->getPointatPosition(model, m_position);
    // The order matters: the turn about column 2 leaves the cutting plane as it is but moves
    // column 1, and the tilt then uses that moved column as its axis.
    if (m_rotationAngleAxial != 0.0)
        m_localFrame = rotatedAbout(m_localFrame, 2, m_rotationAngleAxial);
    if (m_tiltAngle != 0.0)
        m_localFrame = rotatedAbout(m_localFrame, 1, m_tiltAngle);
    const Eigen::Vector3d parentPoint = m_localFrame.translation();
    // The grid is reused as long as it holds points, so a later change of position or angle costs
    // only a new cut.
    if (m_cutGrid->GetNumberOfPoints() == 0)
        buildCutGrid(model);
    m_coord = cutContour();
    if (m_coord.cols() > 0) {
        // The origin must move before the inverse is taken, so that the angles and extremes in
        // placeControlPoints are measured around the contour's mean.
        m_localFrame.translation() = m_coord.rowwise().mean();
        m_coord = m_localFrame.inverse(Eigen::Isometry) * m_coord;
        placeControlPoints(parentPoint);
        m_coord = m_localFrame * m_coord;
    } else {
        m_controlPoints.resize(3, 0);
    }
    // Done last, because the control points above need the origin at the contour's mean. The axes
    // are not affected.
    if (m_centerOnParent)
        m_localFrame.translation() = parentPoint;
    setComputed(true);
}

void AnthropoBodySection::placeControlPoints(const Eigen::Vector3d& parentPoint)
{
    // m_coord is in the frame here.
    const Eigen::Index n = (m_controlPointOnParent ? 1 : 0) + (m_controlPointAtCenter ? 1 : 0) +
                           (m_controlPointAtMinMaxWidth ? 2 : 0) + (m_controlPointAtMinMaxDepth ? 2 : 0) +
                           static_cast<Eigen::Index>(m_controlPointsPosition.size());
    // The count above must match the columns written below, since c advances without a check. The
    // order is parent, centre, width extremes, depth extremes, then the angular positions, and the
    // points are stored in world coordinates.
    m_controlPoints.resize(3, n);
    Eigen::Index c = 0;
    if (m_controlPointOnParent)
        m_controlPoints.col(c++) = parentPoint;
    if (m_controlPointAtCenter)
        m_controlPoints.col(c++) = m_localFrame.translation();
    // Writes two columns, first the point with the largest coordinate in the given row and then
    // the one with the smallest. Row 1 carries the width and row 0 the depth.
    auto extremes = [&](int row) {
        Eigen::Index hi = 0, lo = 0;
        m_coord.row(row).maxCoeff(&hi);
        m_coord.row(row).minCoeff(&lo);
        m_controlPoints.col(c++) = m_localFrame * Eigen::Vector3d(m_coord.col(hi));
        m_controlPoints.col(c++) = m_localFrame * Eigen::Vector3d(m_coord.col(lo));
    };
    if (m_controlPointAtMinMaxWidth)
        extremes(1);
    if (m_controlPointAtMinMaxDepth)
        extremes(0);
    for (double degrees : m_controlPointsPosition) {
        const double angle = degrees * M_PI / 180.0;
        const AngularPair pair = angularInterpolation(m_coord, angle, false);
        // Drops the coordinate along the normal, so that the blended point lies in the section's
        // plane.
        auto planar = [&](Eigen::Index i) {
            const double theta = std::atan2(m_coord(1, i), m_coord(0, i));
            const double r = std::hypot(m_coord(0, i), m_coord(1, i));
            return Eigen::Vector3d(r * std::cos(theta), r * std::sin(theta), 0.0);
        };
        m_controlPoints.col(c++) = m_localFrame * (pair.wk * planar(pair.k) + pair.wj * planar(pair.j));
    }
}

// ---- contour geometry -----------------------------------------------------------------------

double AnthropoBodySection::computeSectionCircumference(const Matrix3X& contour)
{
    const Eigen::Index n = contour.cols();
    if (n < 2)
        return 0.0;
    // Starts with the closing piece from last point to first. If the polyline repeats its first
    // point at the end, this piece is 0: a unit square gives 1 + 3 = 4 with four points and 0 + 4
    // = 4 with five.
    double length = (contour.col(0) - contour.col(n - 1)).norm();
    for (Eigen::Index i = 1; i < n; ++i)
        length += (contour.col(i) - contour.col(i - 1)).norm();
    return length;
}

double AnthropoBodySection::computeSectionDetph(const Matrix3X& contour)
{
    // Rows are axes of the frame, so the contour has to be in the section's frame and not in world
    // coordinates. The empty case is split off because maxCoeff needs at least one element.
    return contour.cols() ? contour.row(0).maxCoeff() - contour.row(0).minCoeff() : 0.0;
}

double AnthropoBodySection::computeSectionWidth(const Matrix3X& contour)
{
    return contour.cols() ? contour.row(1).maxCoeff() - contour.row(1).minCoeff() : 0.0;
}

double AnthropoBodySection::angulardistance(const double& a, const double& b, double turn)
{
    // Signed turn from a to b by the shorter way. Only one full turn is added or taken off, so a
    // and b must lie within one turn of each other: from 350 to 10 degrees, -340 becomes 20.
    double d = b - a;
    if (d > turn / 2.0)
        d -= turn;
    else if (d < -turn / 2.0)
        d += turn;
    return d;
}

AnthropoBodySection::AngularPair AnthropoBodySection::angularInterpolation(const Matrix3X& contour, double angle,
                                                                           bool degrees)
{
    const Eigen::Index n = contour.cols();
    // The angle must be in the unit that the flag names, and theta is built to match: 0 to 360 in
    // degrees, -pi to pi in radians.
    const double turn = degrees ? 360.0 : 2.0 * M_PI;
    std::vector<double> theta(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        double t = std::atan2(contour(1, i), contour(0, i));
        if (degrees) {
            t *= 180.0 / M_PI;
            if (t < 0.0)
                t += 360.0;
        }
        theta[static_cast<std::size_t>(i)] = t;
    }
    auto th = [&](Eigen::Index i) { return theta[static_cast<std::size_t>(i)]; };
    AngularPair pair;
    for (Eigen::Index i = 1; i < n; ++i)
        if (std::fabs(th(i) - angle) < std::fabs(th(pair.k) - angle))
            pair.k = i;
    if (n < 2)
        return pair;
    // Neighbours on the closed contour, skipping points at the very angle of k (the repeated
    // end point of a closed polyline): their angular difference would be zero.
    Eigen::Index prev = (pair.k + n - 1) % n, next = (pair.k + 1) % n;
    while (prev != pair.k && th(prev) == th(pair.k))
        prev = (prev + n - 1) % n;
    while (next != pair.k && th(next) == th(pair.k))
        next = (next + 1) % n;
    if (prev == pair.k)
        return pair; // every point at one angle
    pair.j = next;
    // On a contour whose angle grows with the index, this holds when the wanted angle lies between
    // prev and k, and prev then replaces next as the partner.
    if (angulardistance(th(prev), angle, turn) >= 0.0 && angulardistance(th(pair.k), angle, turn) <= 0.0)
        pair.j = prev;
    // Points at pi and -pi pass the equality tests above as different angles, yet they are the
    // same direction and give a span of 0, which must not become a divisor.
    const double span = angulardistance(th(pair.k), th(pair.j), turn);
    if (span == 0.0)
        return pair;
    // Each weight is the distance to the other point over the span, so the nearer point counts
    // more. With k at 10 degrees, j at 20 and 12 wanted, wk is 8/10 and wj is 2/10.
    pair.wk = std::fabs(angulardistance(th(pair.j), angle, turn) / span);
    pair.wj = std::fabs(angulardistance(th(pair.k), angle, turn) / span);
    return pair;
}

void AnthropoBodySection::optimScalingSection(const double& sx, const double& sy, double& s, const Matrix3X& contour,
                                              const double& targetCircumference)
{
    // One factor is given and the other sought, and a zero sx marks sx as the sought one. Swapping
    // the rows then puts the given factor's axis in row 0, which does not change the
    // circumference.
    const double fixed = sx != 0.0 ? sx : sy;
    Matrix3X base = contour;
    if (sx == 0.0)
        base.row(0).swap(base.row(1));
    Matrix3X scaled(3, base.cols());
    auto error = [&](double candidate) {
        scaled.row(0) = fixed * base.row(0);
        scaled.row(1) = candidate * base.row(1);
        scaled.row(2) = base.row(2);
        return std::fabs(targetCircumference - computeSectionCircumference(scaled));
    };
    // The circumference never shrinks as the factor grows, so the error has a single valley to
    // search. A square of side 2 with sx 1 and target 10 gives 4 + 4s = 10, so s is 1.5. A target
    // out of reach between 0.2 and 4 yields a value near the closer bound.
    s = boost::math::tools::brent_find_minima(error, 0.2, 4.0, std::numeric_limits<double>::digits).first;
}

} // namespace morva::anthropometricmodel
