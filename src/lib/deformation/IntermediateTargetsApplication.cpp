// IntermediateTargetsInterface: the application to the model's nodes, in one system or per
// oriented box with control points borrowed from the neighbouring boxes.
#include "deformation/IntermediateTargetsSteps.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/vtkOBBNodeWNeighbors.h"
#include "korpo/vtkSelectionTools.h"

#include <vtkBitArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <Eigen/Core>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>

namespace morva {

namespace {

// A box system needs this many control points and points to move.
constexpr std::size_t kMinimumControlPoints = IntermediateTargetsInterface::minimumBoxControlPoints;
constexpr std::size_t kMinimumPoints = 60;
// Neighbouring boxes lend their nearest control points per sample of this many.
constexpr int kBorrowed = 30;

using Box = std::shared_ptr<korpo::vtkOBBNodeWNeighbors>;

struct Leaf
{
    Box box;
    vtkSmartPointer<vtkIntArray> controlPoints;
    vtkSmartPointer<vtkIntArray> points;
    vtkSmartPointer<vtkPolyData> data;              // positions of its control points, "CPorig" their indices
    vtkSmartPointer<vtkKdTreePointLocator> locator; // null without control points
};

// The positions of the leaf's control points ("CPorig" their indices).
void fillLeaf(Leaf& leaf, vtkPoints* original)
{
    const vtkIdType count = leaf.controlPoints->GetNumberOfValues();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(count);
    auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
    ids->SetName("CPorig");
    ids->SetNumberOfValues(count);
    for (vtkIdType k = 0; k < count; ++k) {
        double p[3];
        original->GetPoint(leaf.controlPoints->GetValue(k), p);
        points->SetPoint(k, p);
        ids->SetValue(k, leaf.controlPoints->GetValue(k));
    }
    leaf.data->SetPoints(points);
    leaf.data->GetPointData()->AddArray(ids);
}

void sortUnique(std::vector<vtkIdType>& ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Distance from p to the box (axes at right angles, as the split boxes are); 0 inside.
double distanceToBox(const korpo::vtkOBBNodeWNeighbors& box, const double p[3])
{
    const Eigen::Vector3d point(p[0], p[1], p[2]);
    const Eigen::Vector3d corner(box.Corner[0], box.Corner[1], box.Corner[2]);
    Eigen::Vector3d nearest = corner;
    for (int a = 0; a < 3; ++a) {
        const Eigen::Vector3d axis(box.Axes[a][0], box.Axes[a][1], box.Axes[a][2]);
        const double length2 = axis.squaredNorm();
        if (length2 > 0.0)
            nearest += std::clamp((point - corner).dot(axis) / length2, 0.0, 1.0) * axis;
    }
    return (point - nearest).norm();
}

vtkSmartPointer<vtkIntArray> marked(vtkBitArray* bits)
{
    auto ids = vtkSmartPointer<vtkIntArray>::New();
    for (vtkIdType i = 0; i < bits->GetNumberOfValues(); ++i)
        if (bits->GetValue(i) != 0)
            ids->InsertNextValue(static_cast<int>(i));
    return ids;
}

void fill(vtkBitArray* bits, int value)
{
    bits->FillComponent(0, value);
}

// The control points that box `from` lends to the leaf being solved, through the corners of
// the leaf's face: all of them when few, else the nearest of each sample over the face.
void lend(const Leaf& from, const double corners[4][3], std::set<vtkIdType>& borrowed)
{
    if (!from.locator)
        return;
    auto* original = vtkIdTypeArray::SafeDownCast(from.data->GetPointData()->GetArray("CPorig"));
    const vtkIdType count = from.data->GetNumberOfPoints();
    if (count > kBorrowed) {
        double quad[12];
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                quad[3 * c + k] = corners[c][k];
        auto ids = vtkSmartPointer<vtkIdList>::New();
        KrigingMorvaInterface::collectFaceNeighbours(from.locator, kBorrowed, quad, ids);
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
            borrowed.insert(original->GetValue(ids->GetId(k)));
    } else {
        for (vtkIdType k = 0; k < count; ++k)
            borrowed.insert(original->GetValue(k));
    }
}

std::string domainMessage(std::size_t controlPoints)
{
    return "Applying kriging based on the intermediate targets to domain with " + std::to_string(controlPoints) +
           " control points (after decimation).";
}

} // namespace

IntermediateTargetsInterface::Steps::Box IntermediateTargetsInterface::Steps::boundingBox(const double bounds[6])
{
    auto box = std::make_shared<korpo::vtkOBBNodeWNeighbors>();
    for (int a = 0; a < 3; ++a) {
        box->Corner[a] = bounds[2 * a];
        for (int k = 0; k < 3; ++k)
            box->Axes[a][k] = a == k ? bounds[2 * a + 1] - bounds[2 * a] : 0.0;
    }
    return box;
}

// ---------------------------------------------------------------------------------------------
// The two applications

void IntermediateTargetsInterface::applyWithIntermediateTargets(korpo::Nodes& output, unsigned splitThreshold,
                                                                double defaultNugget)
{
    korpo::HumanBodyModel& model = requireModel("applyWithIntermediateTargets");
    if (splitThreshold < minimumBoxControlPoints)
        throw std::runtime_error("applyWithIntermediateTargets: the split threshold " + std::to_string(splitThreshold) +
                                 " is below " + std::to_string(minimumBoxControlPoints) +
                                 ", the fewest control points a kriging box is solved with");
    decimate();
    computeNuggets();
    m_boxSolves.clear();
    const bool perDomain = m_useIntermediateDomains && m_domains.size() >= 2;

    vtkUnstructuredGrid* grid = Steps::mesh(*this);
    vtkPolyData* surface = Steps::skin(*this);
    vtkIdTypeArray* skinNid = Steps::nids(surface);
    // The model positions in double precision, from the nodes (the mesh may hold floats).
    const vtkIdType meshPoints = grid->GetNumberOfPoints();
    auto model0 = vtkSmartPointer<vtkPoints>::New();
    model0->SetDataTypeToDouble();
    model0->SetNumberOfPoints(meshPoints);
    auto* model0Values = static_cast<double*>(model0->GetVoidPointer(0));
#pragma omp parallel for schedule(static)
    for (vtkIdType i = 0; i < meshPoints; ++i)
        grid->GetPoint(i, model0Values + 3 * i);
    for (const auto& node : model.fem().getNodes())
        model0->SetPoint(Steps::meshIndexOf(*this, node->getId()), node->get().data());
    auto work = vtkSmartPointer<vtkPoints>::New();
    work->SetDataTypeToDouble();
    work->DeepCopy(model0);

    // Intermediate index -> mesh index; the targets written at the control points.
    const std::size_t bones = Steps::boneCount(*this);
    const std::size_t skins = m_useIntermediateSkin ? m_skinTargetNodes.size() : 0;
    std::vector<vtkIdType> meshIndex;
    meshIndex.reserve(bones + skins);
    std::vector<char> fixed(static_cast<std::size_t>(meshPoints), 0);
    for (std::size_t b = 0; b < bones; ++b) {
        const korpo::Node& node = *m_boneTargetNodes[b];
        const vtkIdType m = Steps::meshIndexOf(*this, node.getId());
        work->SetPoint(m, node.get().data());
        meshIndex.push_back(m);
        if (m_fixBones)
            fixed[static_cast<std::size_t>(m)] = 1;
    }
    for (std::size_t s = 0; s < skins; ++s) {
        const korpo::Node& node = *m_skinTargetNodes[s];
        const vtkIdType m = Steps::meshIndexOf(*this, skinNid->GetValue(node.getId()));
        work->SetPoint(m, node.get().data());
        meshIndex.push_back(m);
    }
    if (meshIndex.size() != m_decimated.size())
        throw std::runtime_error("Internal error: " + std::to_string(meshIndex.size()) + " intermediate targets for " +
                                 std::to_string(m_decimated.size()) + " intermediate control points");

    if (!perDomain) {
        double bounds[6];
        grid->GetBounds(bounds);
        Steps::Piecewise piecewise;
        piecewise.moved = work;
        piecewise.original = model0;
        piecewise.fixed = fixed;
        piecewise.nuggets.assign(static_cast<std::size_t>(meshPoints), defaultNugget);
        for (std::size_t k = 0; k < meshIndex.size(); ++k) {
            if (m_decimated[k] != 0)
                continue;
            piecewise.controlPoints.push_back(meshIndex[k]);
            if (!m_useDefaultNugget)
                piecewise.nuggets[static_cast<std::size_t>(meshIndex[k])] = m_nuggets[k];
        }
        piecewise.roots.push_back(Steps::boundingBox(bounds));
        m_infoSink("Applying kriging based on the intermediate targets, skin nodes: " + std::to_string(skins) +
                   ", bone nodes: " + std::to_string(bones) +
                   ", total control points after decimation: " + std::to_string(piecewise.controlPoints.size()));
        Steps::applyPiecewise(*this, piecewise, splitThreshold);
    } else {
        Steps::applyPerDomain(*this, work, model0, fixed, defaultNugget, splitThreshold);
    }

    // New nodes first (the output may be the model's own container; assignment would share them).
    output = korpo::Nodes(model.fem().getNodes());
    for (const auto& node : output) {
        double p[3];
        work->GetPoint(Steps::meshIndexOf(*this, node->getId()), p);
        node->setCoord(p[0], p[1], p[2]);
    }
    m_boneKrigingReady = false; // the box systems replaced its contents
}

// A domain's points: their model positions, the positions `work` holds now (targets at the
// control points), their fixed flags and nuggets, the domain's control points and its skin's
// bounds as the root box.
void IntermediateTargetsInterface::Steps::setUpDomain(IntermediateTargetsInterface& o, const KrigingDomain& domain,
                                                      vtkPoints* work, vtkPoints* model0,
                                                      const std::vector<char>& fixed, double defaultNugget,
                                                      DomainRun& run)
{
    double bounds[6];
    domain.skinPart->GetBounds(bounds);
    auto* meshIds = vtkIdTypeArray::SafeDownCast(domain.meshPart->GetPointData()->GetArray("vtkOriginalPointIds"));
    run.meshIds = meshIds;
    const vtkIdType count = domain.meshPart->GetNumberOfPoints();
    run.local0 = vtkSmartPointer<vtkPoints>::New();
    run.local0->SetDataTypeToDouble();
    run.local0->SetNumberOfPoints(count);
    run.localWork = vtkSmartPointer<vtkPoints>::New();
    run.localWork->SetDataTypeToDouble();
    run.localWork->SetNumberOfPoints(count);
    Piecewise& piecewise = run.piecewise;
    piecewise.moved = run.localWork;
    piecewise.original = run.local0;
    piecewise.fixed.resize(static_cast<std::size_t>(count));
    piecewise.nuggets.assign(static_cast<std::size_t>(count), defaultNugget);
    // The domain's points side by side (each writes its own entries), then its control points in
    // point order.
    std::vector<vtkIdType> intermediate(static_cast<std::size_t>(count), -1);
    auto* local0Values = static_cast<double*>(run.local0->GetVoidPointer(0));
    auto* localWorkValues = static_cast<double*>(run.localWork->GetVoidPointer(0));
#pragma omp parallel for schedule(static)
    for (vtkIdType k = 0; k < count; ++k) {
        const vtkIdType m = meshIds->GetValue(k);
        model0->GetPoint(m, local0Values + 3 * k);
        work->GetPoint(m, localWorkValues + 3 * k);
        piecewise.fixed[static_cast<std::size_t>(k)] = fixed[static_cast<std::size_t>(m)];
        const auto it = o.m_meshToIntermediate.find(m);
        if (it != o.m_meshToIntermediate.end() && o.m_decimated[static_cast<std::size_t>(it->second)] == 0)
            intermediate[static_cast<std::size_t>(k)] = it->second;
    }
    for (vtkIdType k = 0; k < count; ++k) {
        const vtkIdType i = intermediate[static_cast<std::size_t>(k)];
        if (i < 0)
            continue;
        piecewise.controlPoints.push_back(k);
        if (!o.m_useDefaultNugget)
            piecewise.nuggets[static_cast<std::size_t>(k)] = o.m_nuggets[static_cast<std::size_t>(i)];
    }
    piecewise.roots.push_back(boundingBox(bounds));
}

// Each domain's boxes in the domain's own points. A point in several domains ends with the
// result of the last one, and a later domain reads what the earlier ones wrote: its boxes whose
// control points are shared wait for them, the others run beside the earlier domains' boxes.
void IntermediateTargetsInterface::Steps::applyPerDomain(IntermediateTargetsInterface& o, vtkPoints* work,
                                                         vtkPoints* model0, const std::vector<char>& fixed,
                                                         double defaultNugget, unsigned splitThreshold)
{
    std::vector<char> inEarlier(static_cast<std::size_t>(work->GetNumberOfPoints()), 0);
    std::vector<DomainRun> runs(o.m_domains.size());
    std::vector<BoxSet> sets;
    std::size_t d = 0;
    for (const KrigingDomain& domain : o.m_domains) {
        DomainRun& run = runs[d++];
        setUpDomain(o, domain, work, model0, fixed, defaultNugget, run);
        if (sets.empty())
            o.m_infoSink(domainMessage(run.piecewise.controlPoints.size()));
        sets.push_back(prepareBoxes(o, run.piecewise, splitThreshold));
        BoxSet& set = sets.back();
        waitForEarlierDomains(run, inEarlier, set);
        set.ready = [&run, work] {
            double p[3];
            for (vtkIdType k : run.shared) {
                work->GetPoint(run.meshIds->GetValue(k), p);
                run.localWork->SetPoint(k, p);
            }
        };
        set.done = [&run, work] {
            double p[3];
            for (vtkIdType k = 0; k < run.localWork->GetNumberOfPoints(); ++k) {
                run.localWork->GetPoint(k, p);
                work->SetPoint(run.meshIds->GetValue(k), p);
            }
        };
    }
    solveBoxSets(o, sets);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (s > 0)
            o.m_infoSink(domainMessage(runs[s].piecewise.controlPoints.size()));
        reportBoxes(o, sets[s]);
    }
}

// The domain's points that an earlier domain also holds take its results before this domain's
// boxes read them: the boxes with such a control point wait. `inEarlier` (by mesh index) then
// takes this domain's points.
void IntermediateTargetsInterface::Steps::waitForEarlierDomains(DomainRun& run, std::vector<char>& inEarlier,
                                                                BoxSet& set)
{
    const vtkIdType count = run.meshIds->GetNumberOfValues();
    std::vector<char> shared(static_cast<std::size_t>(count), 0);
    for (vtkIdType k = 0; k < count; ++k)
        if (inEarlier[static_cast<std::size_t>(run.meshIds->GetValue(k))]) {
            shared[static_cast<std::size_t>(k)] = 1;
            run.shared.push_back(k);
        }
    for (vtkIdType k = 0; k < count; ++k)
        inEarlier[static_cast<std::size_t>(run.meshIds->GetValue(k))] = 1;
    set.waits.assign(set.systems.size(), 0);
    for (std::size_t b = 0; b < set.systems.size(); ++b)
        for (vtkIdType id : set.systems[b].controlIds)
            if (shared[static_cast<std::size_t>(id)]) {
                set.waits[b] = 1;
                break;
            }
}

void IntermediateTargetsInterface::applyDirect(const korpo::Nodes& input, korpo::Nodes& output)
{
    m_boneKrigingReady = false;
    Points sources = m_boneSourceCP;
    sources.insert(sources.end(), m_skinSourceCP.begin(), m_skinSourceCP.end());
    Points targets = m_boneTargetCP;
    targets.insert(targets.end(), m_skinTargetCP.begin(), m_skinTargetCP.end());
    std::vector<double> nuggets = m_boneWeights;
    nuggets.insert(nuggets.end(), m_skinWeights.begin(), m_skinWeights.end());
    KrigingMorvaInterface& field = boneKriging();
    field.setup(sources, targets, nuggets, m_interpolateDisplacement, m_useDrift);
    field.compute(true, 0.01);
    // The output receives one moved node per input node.
    if (&output != &input && output.size() != input.size())
        output = korpo::Nodes(input); // new nodes: the input is read, never moved
    field.applyToNodes(input, output);
}

// ---------------------------------------------------------------------------------------------
// Oriented boxes

void IntermediateTargetsInterface::Steps::applyPiecewise(IntermediateTargetsInterface& o, Piecewise& work,
                                                         unsigned splitThreshold)
{
    std::vector<BoxSet> sets;
    sets.push_back(prepareBoxes(o, work, splitThreshold));
    solveBoxSets(o, sets);
    reportBoxes(o, sets.front());
}

IntermediateTargetsInterface::Steps::BoxSet
IntermediateTargetsInterface::Steps::prepareBoxes(IntermediateTargetsInterface& o, Piecewise& work,
                                                  unsigned splitThreshold)
{
    vtkPoints* original = work.original;
    const vtkIdType count = original->GetNumberOfPoints();
    std::sort(work.controlPoints.begin(), work.controlPoints.end());
    std::vector<char> isControlPoint(static_cast<std::size_t>(count), 0);
    for (vtkIdType c : work.controlPoints)
        isControlPoint[static_cast<std::size_t>(c)] = 1;

    auto set = vtkSmartPointer<vtkUnstructuredGrid>::New();
    set->SetPoints(original);
    vtkBitArray* inBox = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(set, false);
    auto tool = vtkSmartPointer<korpo::vtkSelectionTools>::New();
    tool->SetInputData(set);
    auto controls = vtkSmartPointer<vtkBitArray>::New();
    controls->SetNumberOfValues(count);
    const int limit = splitThreshold > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(splitThreshold);
    BoxSet boxes;
    boxes.work = &work;
    std::vector<BoxSystem>& systems = boxes.systems;

    for (const Box& root : work.roots) {
        fill(inBox, 0);
        tool->UseSelectByOrientedBox(root->Corner, root->Axes);
        tool->Update();
        for (vtkIdType i = 0; i < count; ++i)
            controls->SetValue(i, inBox->GetValue(i) != 0 && isControlPoint[static_cast<std::size_t>(i)]);
        const std::vector<korpo::vtkSelectionTools::Request> requests = {{marked(controls), limit},
                                                                         {marked(inBox), INT_MAX}};
        const auto split =
            korpo::vtkSelectionTools::SplitOBBRecursivelyByPoints(root, original, requests, o.m_splitBoxOverlap);
        std::vector<Leaf> leaves;
        std::map<const korpo::vtkOBBNodeWNeighbors*, std::size_t> number;
        for (const auto& [box, arrays] : split) {
            box->Identifier = static_cast<long long>(leaves.size());
            number[box.get()] = leaves.size();
            leaves.push_back(Leaf{box, arrays[0], arrays[1], vtkSmartPointer<vtkPolyData>::New(), nullptr});
        }
        // Each leaf's control points are its own: they are copied side by side. VTK's k-d trees
        // are built one after the other (they share state) and searched once here, which completes
        // what a tree builds on its first search: after that they are only read, by several
        // threads at once. (Another locator would pick other points among those equally near.)
        const auto leafCount = static_cast<std::int64_t>(leaves.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int64_t l = 0; l < leafCount; ++l)
            fillLeaf(leaves[static_cast<std::size_t>(l)], original);
        for (Leaf& leaf : leaves)
            if (leaf.data->GetNumberOfPoints() > 0) {
                leaf.locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
                leaf.locator->SetDataSet(leaf.data);
                leaf.locator->BuildLocator();
                double origin[3] = {0.0, 0.0, 0.0};
                auto warm = vtkSmartPointer<vtkIdList>::New();
                leaf.locator->FindClosestNPoints(kBorrowed, origin, warm);
            }
        auto leafOf = [&](const Box& box) -> const Leaf* {
            const auto it = number.find(box.get());
            return it == number.end() ? nullptr : &leaves[it->second];
        };

        // The box system of a leaf: false when it is not solved. It only reads the leaves, so
        // the leaves' systems are gathered side by side.
        auto systemOf = [&](const Leaf& leaf, BoxSystem& system) {
            if (static_cast<std::size_t>(leaf.controlPoints->GetNumberOfValues()) < kMinimumControlPoints)
                return false;
            std::set<vtkIdType> borrowed;
            for (int f = 0; f < 6; ++f) {
                double corners[4][3];
                leaf.box->GetFaceCorners(f, corners);
                std::set<const Leaf*> visited = {&leaf};
                auto visit = [&](const Box& box) {
                    const Leaf* other = leafOf(box);
                    if (!other || !visited.insert(other).second)
                        return;
                    lend(*other, corners, borrowed);
                };
                for (const Box& neighbour : leaf.box->Neighbors[static_cast<std::size_t>(f)]) {
                    visit(neighbour);
                    // The boxes beside the neighbour (on its faces across the shared one) lend too.
                    int g = 0;
                    for (int h = 0; h < 6; ++h) {
                        const auto& list = neighbour->Neighbors[static_cast<std::size_t>(h)];
                        if (std::any_of(list.begin(), list.end(),
                                        [&](const Box& b) { return b.get() == leaf.box.get(); })) {
                            g = h;
                            break;
                        }
                    }
                    const int even = g & ~1;
                    for (int h = 0; h < 6; ++h)
                        if (h != even && h != even + 1)
                            for (const Box& beside : neighbour->Neighbors[static_cast<std::size_t>(h)])
                                visit(beside);
                }
            }
            // Both lists in index order: the systems do not depend on how the ids were gathered.
            system.box = leaf.box;
            system.controlIds.assign(borrowed.begin(), borrowed.end());
            for (vtkIdType k = 0; k < leaf.controlPoints->GetNumberOfValues(); ++k)
                system.controlIds.push_back(leaf.controlPoints->GetValue(k));
            sortUnique(system.controlIds);
            for (vtkIdType k = 0; k < leaf.points->GetNumberOfValues(); ++k) {
                const vtkIdType id = leaf.points->GetValue(k);
                if (!work.fixed[static_cast<std::size_t>(id)])
                    system.movedIds.push_back(id);
            }
            sortUnique(system.movedIds);
            // A box with too few control points or points is not solved.
            return system.controlIds.size() >= kMinimumControlPoints && system.movedIds.size() >= kMinimumPoints;
        };
        std::vector<BoxSystem> found(leaves.size());
        std::vector<char> solved(leaves.size(), 0);
        std::vector<std::exception_ptr> errors(leaves.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int64_t l = 0; l < leafCount; ++l) {
            const auto k = static_cast<std::size_t>(l);
            try {
                solved[k] = systemOf(leaves[k], found[k]) ? 1 : 0;
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            if (errors[k])
                std::rethrow_exception(errors[k]);
            if (solved[k])
                systems.push_back(std::move(found[k]));
        }
    }

    // A point that no solved box covers would keep its old position while everything around it
    // moves, tearing the mesh: it takes the field of the nearest solved box instead (the first
    // in box order on a tie). Fixed points and control points keep what they hold.
    std::vector<char> reached(static_cast<std::size_t>(count), 0);
    for (const BoxSystem& system : systems)
        for (vtkIdType id : system.movedIds)
            reached[static_cast<std::size_t>(id)] = 1;
    std::size_t adopted = 0;
    std::size_t unmoved = 0;
    for (vtkIdType i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (reached[k] || work.fixed[k] || isControlPoint[k])
            continue;
        if (systems.empty()) {
            ++unmoved;
            continue;
        }
        double p[3];
        original->GetPoint(i, p);
        std::size_t nearest = 0;
        double best = distanceToBox(*systems[0].box, p);
        for (std::size_t s = 1; s < systems.size(); ++s) {
            const double d = distanceToBox(*systems[s].box, p);
            if (d < best) {
                best = d;
                nearest = s;
            }
        }
        systems[nearest].adoptedIds.push_back(i);
        ++adopted;
    }

    boxes.adopted = adopted;
    boxes.unmoved = unmoved;
    return boxes;
}

void IntermediateTargetsInterface::Steps::reportBoxes(IntermediateTargetsInterface& o, const BoxSet& set)
{
    if (set.adopted > 0)
        o.m_warningSink(std::to_string(set.adopted) +
                        " points were in no solved kriging box (a box needs at least 5 control points and 60 points"
                        " to be solved) and were moved by the field of the nearest solved box.");
    if (set.unmoved > 0)
        o.m_warningSink(std::to_string(set.unmoved) +
                        " points were moved by no kriging box (a box needs at least 5 control points and 60 points"
                        " to move) and keep their positions.");
}

} // namespace morva
