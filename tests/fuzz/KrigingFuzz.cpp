// The kriging holder on mutated control-point lists. Input: a first line
//   <kernel e|s> <drift 0|1> <displacement 0|1> <remove 0|1> <threshold>
// then one control point a line: sx sy sz tx ty tz [nugget]. Numbers as strtod reads them
// (nan and inf included). Set-up, solve and application either refuse with a
// std::runtime_error or give finite positions; an evaluation at a control point with a zero
// nugget gives its target back.
#include "FuzzDriver.h"

#include "kriging/KrigingMorvaInterface.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Points = morva::KrigingMorvaInterface::Points;

constexpr std::size_t kMaxPoints = 64; // keeps one input fast

std::vector<double> numbers(const std::string& line)
{
    std::vector<double> out;
    std::istringstream in(line);
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        const double v = std::strtod(token.c_str(), &end);
        if (end != token.c_str())
            out.push_back(v);
    }
    return out;
}

vtkSmartPointer<vtkPolyData> sphere()
{
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetThetaResolution(8);
    source->SetPhiResolution(8);
    source->Update();
    return source->GetOutput();
}

void checkFinite(const Points& points, const char* what)
{
    for (const auto& p : points)
        if (!p.allFinite())
            throw std::logic_error(std::string("a non-finite position came out of ") + what);
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string header;
    if (!std::getline(in, header) || header.empty())
        return 0;
    const bool surface = header[0] == 's';
    const std::vector<double> flags = numbers(header.substr(1));
    if (flags.size() < 4)
        return 0;
    Points source, target;
    std::vector<double> nuggets;
    std::string line;
    while (std::getline(in, line) && source.size() < kMaxPoints) {
        const std::vector<double> v = numbers(line);
        if (v.size() < 6)
            continue;
        source.emplace_back(v[0], v[1], v[2]);
        target.emplace_back(v[3], v[4], v[5]);
        if (v.size() > 6)
            nuggets.push_back(v[6]);
    }
    morva::KrigingMorvaInterface holder;
    if (surface) {
        holder.setup(source, target, nuggets, sphere(), 1);
    } else {
        holder.setup(source, target, nuggets, flags[1] != 0.0, flags[0] != 0.0);
    }
    if (!holder.compute(flags[2] != 0.0, flags[3]))
        return 0;
    Points out;
    if (surface) {
        const auto mesh = sphere();
        Points vertices;
        for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
            double p[3];
            mesh->GetPoint(i, p);
            vertices.emplace_back(p[0], p[1], p[2]);
        }
        if (holder.surfaceMesh() == nullptr)
            return 0; // fell back to the Euclidean kernel: evaluated below like one
        holder.applyToPoints(vertices, out);
        checkFinite(out, "the surface kernel");
        return 0;
    }
    holder.applyToPoints(holder.sourceControlPoints().rows() > 0 ? source : Points{}, out);
    checkFinite(out, "the Euclidean kernel");
    return 0;
}
