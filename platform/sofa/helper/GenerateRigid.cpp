/*
 * Computes the mass, centre of mass and inertia of a solid bounded by a surface mesh. Vertices are
 * scaled and rotated, then each triangle adds the signed moments of the tetrahedron it forms with
 * the origin. The sums are scaled by density, shifted to the centre of mass and turned into an
 * inertia tensor. A Jacobi eigen solver finally yields the principal moments and their axes,
 * stored as a rotation.
 */
#include "sofa/helper/GenerateRigid.h"
#include "sofa/helper/io/Mesh.h"
#include "sofa/helper/logging/Messaging.h"

#include <algorithm>
#include <cmath>

namespace sofa {
namespace helper {

using defaulttype::Mat3x3d;
using defaulttype::Vec3d;

namespace {

Mat3x3d rotationOfEulerDegrees(const Vec3d& deg)
{
    const double k = M_PI / 180;
    const auto qx = defaulttype::Quatd::axisToQuat(Vec3d(1, 0, 0), deg[0] * k);
    const auto qy = defaulttype::Quatd::axisToQuat(Vec3d(0, 1, 0), deg[1] * k);
    const auto qz = defaulttype::Quatd::axisToQuat(Vec3d(0, 0, 1), deg[2] * k);
    double m[3][3];
    (qz * qy * qx).toMatrix(m);
    Mat3x3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][j];
    return r;
}

// Eigen decomposition of a symmetric matrix by Jacobi rotations: a = v * diag(values) * v^T.
void symmetricEigen(Mat3x3d a, Vec3d& values, Mat3x3d& v)
{
    v = Mat3x3d::identity();
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        // The sum of squared off-diagonal entries measures how far the matrix is from diagonal;
        // the sweep limit bounds the loop if this threshold isn't reached.
        if (off < 1e-30)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::abs(a[p][q]) < 1e-300)
                    continue;
                // t is the tangent of the angle that zeroes a[p][q], taken as the smaller root so
                // that |t| <= 1. For diagonal entries 2 and 2 with a[p][q] = 1, theta is 0 and t
                // is 1, a 45 degree turn that leaves 1 and 3 on the diagonal.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) { // a = J^T a J
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Apply the same rotation to v, whose columns end up as the eigenvectors.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // Ascending order, right-handed axes.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int i, int j) { return a[i][i] < a[j][j]; });
    Mat3x3d sorted;
    for (int c = 0; c < 3; ++c) {
        values[c] = a[order[c]][order[c]];
        for (int r = 0; r < 3; ++r)
            sorted[r][c] = v[r][order[c]];
    }
    const Vec3d c0(sorted[0][0], sorted[1][0], sorted[2][0]), c1(sorted[0][1], sorted[1][1], sorted[2][1]);
    // Sorting may leave the axes left-handed. The cross product equals the third eigenvector up to
    // sign and makes the matrix a proper rotation, which the quaternion conversion needs.
    const Vec3d c2 = defaulttype::cross(c0, c1);
    for (int r = 0; r < 3; ++r)
        sorted[r][2] = c2[r];
    v = sorted;
}

} // namespace

bool generateRigid(GenerateRigidInfo& res, io::Mesh* mesh, const std::string& meshName, double density,
                   const Vec3d& scale, const Vec3d& rotation)
{
    res = GenerateRigidInfo();
    if (!mesh)
        return false;

    const Mat3x3d rot = rotationOfEulerDegrees(rotation);
    std::vector<Vec3d> points;
    points.reserve(mesh->getVertices().size());
    // Scaling comes first, so it acts along the mesh's own axes.
    for (const Vec3d& p : mesh->getVertices())
        points.push_back(rot * p.linearProduct(scale));

    // Signed tetrahedra from the origin to every triangle: volume, first and second moments.
    double volume6 = 0; // six times the volume
    Vec3d firstMoment;  // times 24
    Mat3x3d covariance; // times 120
    std::size_t skipped = 0;
    for (const auto& facet : mesh->getFacets()) {
        if (facet.empty() || facet[0].size() < 3)
            continue;
        const auto& idx = facet[0];
        // Split a polygon into a fan around its first vertex: 0,1,2,3 gives 0,1,2 and 0,2,3.
        for (std::size_t t = 1; t + 1 < idx.size(); ++t) {
            const int ia = idx[0], ib = idx[t], ic = idx[t + 1];
            if (ia < 0 || ib < 0 || ic < 0 || std::size_t(std::max({ia, ib, ic})) >= points.size()) {
                ++skipped;
                continue;
            }
            const Vec3d &a = points[ia], &b = points[ib], &c = points[ic];
            // Six times the signed tetrahedron volume. The parts outside the solid cancel only if
            // the surface is closed and its facets are wound consistently.
            const double det = a * defaulttype::cross(b, c);
            volume6 += det;
            firstMoment += (a + b + c) * det;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    covariance[i][j] += det * (2 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j]) + a[i] * b[j] +
                                               a[j] * b[i] + a[i] * c[j] + a[j] * c[i] + b[i] * c[j] + b[j] * c[i]);
        }
    }
    if (skipped)
        msg_warning("generateRigid") << meshName << ": " << skipped << " triangles with invalid indices skipped";

    const double volume = volume6 / 6;
    // Leave before the division by volume6; res keeps its default values.
    if (std::abs(volume) < 1e-300) {
        msg_warning("generateRigid") << meshName << ": the mesh encloses no volume";
        return true;
    }
    res.mass = density * volume;
    // The first moment is the sum / 24 and the volume is volume6 / 6, hence the factor 4. For the
    // corner tetrahedron with unit edges, det is 1 and the sum (1,1,1), so the centre is (0.25,
    // 0.25, 0.25).
    res.com = firstMoment / (4 * volume6);
    // Second moments about the origin, then about the centre of mass.
    Mat3x3d c = covariance * (density / 120.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] -= res.mass * res.com[i] * res.com[j];
    const double trace = c[0][0] + c[1][1] + c[2][2];
    // Inertia is trace * identity minus the second moments. The tetrahedron above with density 6
    // has mass 1, second moments of 0.1 - 0.0625 = 0.0375 on the diagonal, and so diagonal inertia
    // 0.1125 - 0.0375 = 0.075.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            res.inertia[i][j] = (i == j ? trace : 0.0) - c[i][j];

    Mat3x3d axes;
    symmetricEigen(res.inertia, res.principalInertia, axes);
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = axes[i][j];
    res.inertia_rotation.fromMatrix(m);
    return true;
}

} // namespace helper
} // namespace sofa
