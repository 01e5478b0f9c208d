#pragma once

#include <QObject>

#include <vtkSmartPointer.h>

#include <boost/container/map.hpp>

#include <map>
#include <string>
#include <vector>

#include "korpo/Nodes.h"

class vtkPolyData;
class vtkUnstructuredGrid;

namespace morva {

class KrigingMorvaInterface;
class VtkDisplay;

namespace kriging {

// Shows kriging data in the 3D view: the source and target control-point sets, lines pairing them, and
// previews of the skin and of the bones moved by two kriging holders (skin and bones) before the kriging
// is applied to the model. The previews work on copies: the model's nodes and meshes, and the view's
// actors that draw them, never change. Every operation runs on the GUI thread; init() comes first.
class KrigingDisplay : public QObject
{
    Q_OBJECT
public:
    using BonePreviewMap = boost::container::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>>;

    KrigingDisplay();
    ~KrigingDisplay() override;

    // The display-mode bits of the previews and of the control points.
    static const unsigned int previewMode = 256;
    static const unsigned int controlPointMode = 35;
    static const unsigned int associationMode = 0x7FFFFFFF;

    Q_INVOKABLE void displayControlPointsSource(std::string setname, bool visible, bool refreshDisplay);
    Q_INVOKABLE void HighlightControlPointsSource(std::string setname);
    Q_INVOKABLE void displayControlPointsTarget(std::string setname, bool visible, bool refreshDisplay);
    Q_INVOKABLE void HighlightControlPointsTarget(std::string setname);
    // A kriging that cannot be applied (not computed, no source nodes) is logged as critical; the preview
    // is then marked invalid.
    Q_INVOKABLE void updateSkinPreview(bool forcereset);
    Q_INVOKABLE void updateBonePreview(bool forcereset);
    Q_INVOKABLE void setSkinPreviewValid(bool valid);
    Q_INVOKABLE void setBonePreviewValid(bool valid);
    Q_INVOKABLE void visibleSkinPreview(bool visible, bool refreshDisplay, bool forcereset = false);
    Q_INVOKABLE void visibleBonePreview(bool visible, bool refreshDisplay, bool forcereset = false);

    // Null holders disable their preview.
    void init(KrigingMorvaInterface* skin, KrigingMorvaInterface* bone, VtkDisplay* view);
    void reset();
    void displayAsso(const std::string& setname, bool refresh, const std::string& sourceSetName);
    void removeAsso(const std::string& setname, bool refresh);
    void removeControlPointsSource(const std::string& setname, bool refresh);
    void removeControlPointsTarget(const std::string& setname, bool refresh);
    bool GetCPSourceVisible(const std::string& setname) const;
    bool GetCPTargetVisible(const std::string& setname) const;
    bool getSkinPreviewValid() const { return m_skinPreviewValid; }
    bool getBonePreviewValid() const { return m_bonePreviewValid; }
    vtkSmartPointer<vtkPolyData> GetSkinPreview() const;
    void SetSkinPreview(vtkSmartPointer<vtkPolyData> mesh);
    BonePreviewMap* GetBonePreview() { return &m_bonePreviews; }
    void SetBonePreview(const std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>>& previews);

protected:
    void deleteModuleActors();
    void initSkinPreview();
    void initBonePreview();

private:
    // QML may call before the front end has called init(): reported, nothing done.
    bool hasView() const;
    void addSkinPreviewActor();
    void addBonePreviewActor(const std::string& actorName, vtkUnstructuredGrid* mesh);
    bool bonePreviewActorsMissing() const;
    void applyBoneKriging();
    void applySkinKriging();
    void highlight(const std::vector<std::string>& actors, const std::string& chosen, const float normal[4],
                   const float highlighted[4]);
    void addPointSet(const std::string& actorName, const std::vector<Eigen::Vector3d>& points,
                     std::map<std::string, vtkSmartPointer<vtkPolyData>>& store, std::vector<std::string>& names,
                     const float colour[4]);

    std::string m_skinPreviewName = "preview_skin";
    KrigingMorvaInterface* m_skinHolder = nullptr;
    KrigingMorvaInterface* m_boneHolder = nullptr;
    VtkDisplay* m_view = nullptr;
    vtkSmartPointer<vtkPolyData> m_skinPreview;
    BonePreviewMap m_bonePreviews;
    std::vector<std::string> m_sourceActorNames;
    std::vector<std::string> m_targetActorNames;
    korpo::Nodes m_skinSourceNodes;
    korpo::Nodes m_skinPreviewNodes;
    korpo::Nodes m_boneSourceNodes;
    korpo::Nodes m_bonePreviewNodes;
    std::map<std::string, vtkSmartPointer<vtkPolyData>> m_sourceData;
    std::map<std::string, vtkSmartPointer<vtkPolyData>> m_targetData;
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>> m_associations;
    bool m_skinPreviewValid = false;
    bool m_bonePreviewValid = false;
};

} // namespace kriging
} // namespace morva
