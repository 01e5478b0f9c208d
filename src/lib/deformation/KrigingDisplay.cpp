#include "deformation/KrigingDisplay.h"

#include "core/Workspace.h"
#include "core/Project.h"
#include "core/Log.h"
#include "display/VtkDisplay.h"
#include "kriging/KrigingMorvaInterface.h"
#include "ontobase/ontobase.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <vtkCellType.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace morva {
namespace kriging {

namespace {

const std::string sourcePrefix = "cpsource_";
const std::string targetPrefix = "cptarget_";
const std::string assoPrefix = "Asso_";
const std::string previewPrefix = "preview_";

const float sourceColour[4] = {224.f / 255.f, 138.f / 255.f, 44.f / 255.f, 1.f};
const float sourceHighlight[4] = {1.f, 0.f, 0.f, 1.f};
const float targetColour[4] = {30.f / 255.f, 179.f / 255.f, 238.f / 255.f, 1.f};
const float targetHighlight[4] = {0.f, 1.f, 0.f, 1.f};
const float assoColour[4] = {1.f, 1.f, 0.f, 1.f};
const float skinColour[4] = {1.f, 0.f, 0.f, 0.5f};
const float boneColour[4] = {1.f, 1.f, 0.f, 0.5f};

korpo::HumanBodyModel& model()
{
    return Workspace::instance().project().model();
}

void setColour(VtkDisplay& view, const std::string& name, const float c[4])
{
    view.SetObjectColor(name, c[0], c[1], c[2], c[3]);
}

// The coordinates of an interaction control-point set of the model, when it has one of that name.
bool interactionControlPoints(const std::string& setname, bool targetsOnly, std::vector<Eigen::Vector3d>& points)
{
    korpo::HumanBodyModel& m = model();
    const korpo::Metadata metadata(m.metadata());
    if (!metadata.hasInteractionControlPoint(setname))
        return false;
    const korpo::InteractionControlPoint* cp = metadata.interactionControlPoint(setname);
    if (!cp || (targetsOnly && cp->getControlPointRole() == 0))
        return false;
    cp->getCoordControlPoint(m.fem(), points);
    return true;
}

void removeWithDependents(VtkDisplay& view, const std::string& name)
{
    view.RemoveActor(name, true);
}

} // namespace

KrigingDisplay::KrigingDisplay() = default;

KrigingDisplay::~KrigingDisplay()
{
    if (m_view)
        m_view->DeactivateDisplayMode(previewMode);
}

void KrigingDisplay::init(KrigingMorvaInterface* skin, KrigingMorvaInterface* bone, VtkDisplay* view)
{
    m_skinHolder = skin;
    m_boneHolder = bone;
    m_view = view;
}

bool KrigingDisplay::hasView() const
{
    if (!m_view)
        qCCritical(morvaApp).noquote() << "Kriging preview: no 3D view was given to it";
    return m_view != nullptr;
}

// ------------------------------------------------------------------ control points

void KrigingDisplay::addPointSet(const std::string& actorName, const std::vector<Eigen::Vector3d>& points,
                                 std::map<std::string, vtkSmartPointer<vtkPolyData>>& store,
                                 std::vector<std::string>& names, const float colour[4])
{
    auto vtkPts = vtkSmartPointer<vtkPoints>::New();
    for (const Eigen::Vector3d& p : points)
        vtkPts->InsertNextPoint(p.x(), p.y(), p.z());
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(vtkPts);
    names.push_back(actorName);
    store[actorName] = data;
    m_view->AddGroupOfPoints(data, actorName, false, m_view->pointRadius, std::string(),
                             static_cast<DISPLAY_MODE>(controlPointMode), false, false);
    setColour(*m_view, actorName, colour);
}

void KrigingDisplay::displayControlPointsSource(std::string setname, bool visible, bool refreshDisplay)
{
    if (!hasView())
        return;
    const std::string name = sourcePrefix + setname;
    if (!m_view->HasActor(name)) {
        std::vector<Eigen::Vector3d> points;
        if (interactionControlPoints(setname, false, points))
            addPointSet(name, points, m_sourceData, m_sourceActorNames, sourceColour);
    }
    m_view->SetActorVisible(name, visible);
    if (refreshDisplay)
        m_view->Refresh(false);
}

void KrigingDisplay::displayControlPointsTarget(std::string setname, bool visible, bool refreshDisplay)
{
    if (!hasView())
        return;
    const std::string name = targetPrefix + setname;
    if (m_view->HasActor(name)) {
        m_view->SetActorVisible(assoPrefix + setname, visible);
    } else {
        std::vector<Eigen::Vector3d> points;
        for (const korpo::ControlPoint& target : Workspace::instance().project().target().controlPoint)
            if (target.name() == setname)
                points.insert(points.end(), target.getValue().begin(), target.getValue().end());
        if (points.empty())
            interactionControlPoints(setname, true, points);
        if (!points.empty())
            addPointSet(name, points, m_targetData, m_targetActorNames, targetColour);
    }
    m_view->SetActorVisible(name, visible);
    if (refreshDisplay)
        m_view->Refresh(false);
}

void KrigingDisplay::highlight(const std::vector<std::string>& actors, const std::string& chosen, const float normal[4],
                               const float highlighted[4])
{
    for (const std::string& name : actors) {
        setColour(*m_view, name, normal);
        m_view->UpdateActor(name);
    }
    if (!actors.empty() && !chosen.empty()) {
        setColour(*m_view, chosen, highlighted);
        m_view->UpdateActor(chosen);
    }
    m_view->Render();
}

void KrigingDisplay::HighlightControlPointsSource(std::string setname)
{
    if (!hasView())
        return;
    highlight(m_sourceActorNames, setname.empty() ? std::string() : sourcePrefix + setname, sourceColour,
              sourceHighlight);
}

void KrigingDisplay::HighlightControlPointsTarget(std::string setname)
{
    if (!hasView())
        return;
    highlight(m_targetActorNames, setname.empty() ? std::string() : targetPrefix + setname, targetColour,
              targetHighlight);
}

bool KrigingDisplay::GetCPSourceVisible(const std::string& setname) const
{
    return m_view->IsActorVisible(sourcePrefix + setname);
}

bool KrigingDisplay::GetCPTargetVisible(const std::string& setname) const
{
    return m_view->IsActorVisible(targetPrefix + setname);
}

void KrigingDisplay::removeControlPointsSource(const std::string& setname, bool refresh)
{
    const std::string name = sourcePrefix + setname;
    auto it = std::find(m_sourceActorNames.begin(), m_sourceActorNames.end(), name);
    if (it == m_sourceActorNames.end())
        return;
    m_sourceData.erase(name);
    m_sourceActorNames.erase(it);
    removeWithDependents(*m_view, name);
    if (refresh)
        m_view->Refresh(false);
}

void KrigingDisplay::removeControlPointsTarget(const std::string& setname, bool refresh)
{
    const std::string name = targetPrefix + setname;
    auto it = std::find(m_targetActorNames.begin(), m_targetActorNames.end(), name);
    if (it == m_targetActorNames.end())
        return;
    m_targetData.erase(name);
    m_targetActorNames.erase(it);
    removeWithDependents(*m_view, name);
    removeAsso(setname, false);
    if (refresh)
        m_view->Refresh(false);
}

// ------------------------------------------------------------------ associations

void KrigingDisplay::displayAsso(const std::string& setname, bool refresh, const std::string& sourceSetName)
{
    if (m_associations.count(setname))
        return;
    auto source = m_sourceData.find(sourcePrefix + sourceSetName);
    auto target = m_targetData.find(targetPrefix + setname);
    if (source == m_sourceData.end() || target == m_targetData.end())
        return;
    const vtkIdType n = source->second->GetNumberOfPoints();
    if (n != target->second->GetNumberOfPoints())
        return;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetNumberOfPoints(2 * n);
    for (vtkIdType i = 0; i < n; ++i) {
        points->SetPoint(i, source->second->GetPoint(i));
        points->SetPoint(n + i, target->second->GetPoint(i));
    }
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    grid->Allocate(n);
    for (vtkIdType i = 0; i < n; ++i) {
        const vtkIdType line[2] = {i, n + i};
        grid->InsertNextCell(VTK_LINE, 2, line);
    }
    m_associations[setname] = grid;
    const std::string name = assoPrefix + setname;
    m_view->AddVtkPointSet(grid, name, false, associationMode, false, false);
    setColour(*m_view, name, assoColour);
    if (refresh)
        m_view->Refresh(false);
}

void KrigingDisplay::removeAsso(const std::string& setname, bool refresh)
{
    auto it = m_associations.find(setname);
    if (it == m_associations.end())
        return;
    removeWithDependents(*m_view, assoPrefix + setname);
    m_associations.erase(it);
    if (refresh)
        m_view->Refresh(false);
}

// ------------------------------------------------------------------ skin preview

void KrigingDisplay::addSkinPreviewActor()
{
    m_view->AddVtkPointSet(m_skinPreview, m_skinPreviewName, false, previewMode, false, true);
    m_view->ActivateDisplayMode(previewMode);
    setColour(*m_view, m_skinPreviewName, skinColour);
}

void KrigingDisplay::initSkinPreview()
{
    korpo::HumanBodyModel& m = model();
    vtkPolyData* skin = m.fem().getFEModelVTK()->getSkin(false, m.metadata().entities(), m.fem());
    m_skinPreview = vtkSmartPointer<vtkPolyData>::New();
    if (skin)
        m_skinPreview->DeepCopy(skin);
    if (m_skinPreview->GetNumberOfPoints() == 0) {
        qCCritical(morvaApp).noquote() << "No skins entities are defined in the current model: it is not possible to "
                                          "generate the preview of the deformation.";
        return;
    }
    m_skinSourceNodes.clear();
    for (vtkIdType i = 0; i < m_skinPreview->GetNumberOfPoints(); ++i) {
        double p[3];
        m_skinPreview->GetPoint(i, p);
        m_skinSourceNodes.add(std::make_shared<korpo::Node>(korpo::Id(i + 1), p[0], p[1], p[2]));
    }
    m_skinPreviewNodes = korpo::Nodes(m_skinSourceNodes);
    addSkinPreviewActor();
    m_view->SetActorVisible(m_skinPreviewName, false);
    m_skinPreviewValid = true;
    m_view->Refresh(false);
}

void KrigingDisplay::applySkinKriging()
{
    m_skinHolder->applyToNodes(m_skinSourceNodes, m_skinPreviewNodes);
    vtkPoints* points = m_skinPreview->GetPoints();
    for (std::size_t i = 0; i < m_skinPreviewNodes.size(); ++i)
        points->SetPoint(vtkIdType(i), m_skinPreviewNodes[i]->get().data());
    points->Modified();
    m_skinPreview->Modified();
}

void KrigingDisplay::updateSkinPreview(bool forcereset)
{
    if (!hasView())
        return;
    if ((m_skinPreviewValid && !forcereset) || model().empty() || !m_skinHolder)
        return;
    if (!m_view->HasActor(m_skinPreviewName))
        initSkinPreview();
    if (!m_view->HasActor(m_skinPreviewName))
        return; // no skin: already reported
    try {
        applySkinKriging();
    } catch (const std::exception& e) {
        m_skinPreviewValid = false;
        qCCritical(morvaApp).noquote().nospace() << "Kriging preview of the skin: " << e.what();
        return;
    }
    m_view->SetActorVisible(m_skinPreviewName, true);
    m_skinPreviewValid = true;
    m_view->Render();
}

void KrigingDisplay::setSkinPreviewValid(bool valid)
{
    if (!hasView())
        return;
    m_skinPreviewValid = valid;
    if (!valid)
        removeWithDependents(*m_view, m_skinPreviewName);
}

void KrigingDisplay::visibleSkinPreview(bool visible, bool refreshDisplay, bool forcereset)
{
    if (!hasView())
        return;
    if (!visible || m_skinPreviewValid)
        m_view->SetActorVisible(m_skinPreviewName, visible);
    else
        updateSkinPreview(forcereset);
    if (refreshDisplay)
        m_view->Refresh(false);
}

vtkSmartPointer<vtkPolyData> KrigingDisplay::GetSkinPreview() const
{
    return m_skinPreview;
}

void KrigingDisplay::SetSkinPreview(vtkSmartPointer<vtkPolyData> mesh)
{
    m_skinPreview = mesh;
    addSkinPreviewActor();
    m_skinPreviewValid = true;
}

// ------------------------------------------------------------------ bone previews

void KrigingDisplay::addBonePreviewActor(const std::string& actorName, vtkUnstructuredGrid* mesh)
{
    m_view->AddVtkPointSet(mesh, actorName, false, previewMode, false, true);
    m_view->SetActorVisible(actorName, false);
    m_view->ActivateDisplayMode(previewMode);
    setColour(*m_view, actorName, boneColour);
}

void KrigingDisplay::initBonePreview()
{
    m_bonePreviewValid = false;
    korpo::HumanBodyModel& m = model();
    if (m.empty())
        return;
    m_bonePreviews.clear();
    m_boneSourceNodes.clear();
    for (korpo::Id id : m.findBoneNodes(true, false, true))
        m_boneSourceNodes.add(std::make_shared<korpo::Node>(m.fem().getNode(id)));
    m_bonePreviewNodes = korpo::Nodes(m_boneSourceNodes);
    korpo::FEModelVTK& vtkModel = *m.fem().getFEModelVTK();
    // In double precision, whatever the model's mesh uses: the preview shows the kriging's own result.
    vtkPoints* modelPoints = vtkModel.getVTKMesh()->GetPoints();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(modelPoints->GetNumberOfPoints());
    for (vtkIdType i = 0; i < modelPoints->GetNumberOfPoints(); ++i)
        points->SetPoint(i, modelPoints->GetPoint(i));
    for (const auto& [entity, mesh] : vtkModel.getEntityMeshes()) {
        if (!mesh || !ontobase::isBone(entity))
            continue;
        // A copy sharing the bone's cells but not its points: the model's own entity actors keep
        // drawing the model.
        auto preview = vtkSmartPointer<vtkUnstructuredGrid>::New();
        preview->ShallowCopy(mesh);
        preview->SetPoints(points);
        const std::string actorName = previewPrefix + entity;
        m_bonePreviews[actorName] = preview;
        addBonePreviewActor(actorName, preview);
    }
    m_bonePreviewValid = true;
}

bool KrigingDisplay::bonePreviewActorsMissing() const
{
    return std::any_of(m_bonePreviews.begin(), m_bonePreviews.end(),
                       [this](const auto& entry) { return !m_view->HasActor(entry.first); });
}

void KrigingDisplay::applyBoneKriging()
{
    m_boneHolder->applyToNodes(m_boneSourceNodes, m_bonePreviewNodes);
    vtkPoints* points = m_bonePreviews.begin()->second->GetPoints();
    auto* nid = vtkIdTypeArray::SafeDownCast(
        model().fem().getFEModelVTK()->getVTKMesh()->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName));
    if (!nid)
        throw std::runtime_error("the model's mesh has no node ids");
    std::unordered_map<vtkIdType, vtkIdType> pointOfNode;
    pointOfNode.reserve(std::size_t(nid->GetNumberOfTuples()));
    for (vtkIdType i = 0; i < nid->GetNumberOfTuples(); ++i)
        pointOfNode[nid->GetValue(i)] = i;
    for (const korpo::NodePtr& node : m_bonePreviewNodes) {
        auto it = pointOfNode.find(vtkIdType(node->getId()));
        if (it != pointOfNode.end() && it->second < points->GetNumberOfPoints())
            points->SetPoint(it->second, node->get().data());
    }
    points->Modified();
    for (auto& entry : m_bonePreviews)
        entry.second->Modified();
}

void KrigingDisplay::updateBonePreview(bool forcereset)
{
    if (!hasView())
        return;
    if ((m_bonePreviewValid && !forcereset) || model().empty() || !m_boneHolder)
        return;
    // After setBonePreviewValid(false) the map keeps its meshes but their actors are gone: rebuild them
    // from the current model, as the skin preview does, so that the recomputed bones are shown.
    if (m_bonePreviews.empty() || bonePreviewActorsMissing())
        initBonePreview();
    if (m_bonePreviews.empty())
        return;
    try {
        applyBoneKriging();
    } catch (const std::exception& e) {
        m_bonePreviewValid = false;
        qCCritical(morvaApp).noquote().nospace() << "Kriging preview of the bones: " << e.what();
        return;
    }
    for (const auto& entry : m_bonePreviews)
        m_view->SetActorVisible(entry.first, true);
    m_bonePreviewValid = true;
    m_view->Render();
}

void KrigingDisplay::setBonePreviewValid(bool valid)
{
    if (!hasView())
        return;
    m_bonePreviewValid = valid;
    if (!valid)
        for (const auto& entry : m_bonePreviews)
            removeWithDependents(*m_view, entry.first);
}

void KrigingDisplay::visibleBonePreview(bool visible, bool refreshDisplay, bool forcereset)
{
    if (!hasView())
        return;
    if (!visible || m_bonePreviewValid) {
        for (const auto& entry : m_bonePreviews)
            m_view->SetActorVisible(entry.first, visible);
    } else {
        updateBonePreview(forcereset);
    }
    if (refreshDisplay)
        m_view->Refresh(false);
}

void KrigingDisplay::SetBonePreview(const std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>>& previews)
{
    m_bonePreviews.clear();
    for (const auto& [entity, mesh] : previews) {
        const std::string actorName = previewPrefix + entity;
        m_bonePreviews[actorName] = mesh;
        addBonePreviewActor(actorName, mesh);
    }
    m_bonePreviewValid = true;
}

// ------------------------------------------------------------------ reset

void KrigingDisplay::deleteModuleActors()
{
    removeWithDependents(*m_view, m_skinPreviewName);
    for (const auto& entry : m_bonePreviews)
        removeWithDependents(*m_view, entry.first);
    for (const std::string& name : m_sourceActorNames)
        removeWithDependents(*m_view, name);
    for (const std::string& name : m_targetActorNames)
        removeWithDependents(*m_view, name);
    for (const auto& entry : m_associations)
        removeWithDependents(*m_view, assoPrefix + entry.first);
    m_bonePreviews.clear();
    m_sourceActorNames.clear();
    m_targetActorNames.clear();
    m_associations.clear();
    m_skinPreviewValid = false;
    m_bonePreviewValid = false;
}

void KrigingDisplay::reset()
{
    deleteModuleActors();
}

} // namespace kriging
} // namespace morva
