#ifndef MORVA_METADATA_METAVIEWMANAGER_H
#define MORVA_METADATA_METAVIEWMANAGER_H

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <array>
#include <memory>
#include <string>

#include "display/VtkDisplayHighlighters.h"

namespace morva {

namespace korpo {
struct ContourCLbr;
struct ContourCLj;
class LandmarkTarget;
} // namespace korpo

// The metadata viewer: what QML lists of the loaded body model's metadata (entities, landmarks,
// frames, joints, control points, targets, ontology names) and the switches that show them in the
// 3D view. It keeps no model state: every call reads the context's project and display as they
// are. One instance lives in the context; no exception leaves a slot.
class MetaViewManager : public QObject
{
    Q_OBJECT
public:
    explicit MetaViewManager(QObject* parent = nullptr);
    ~MetaViewManager() override;

    // The contour-centreline records of that name reachable from the metadata's root (depth
    // first), or null.
    std::shared_ptr<korpo::ContourCLbr> getBodyRegionObject(const std::string& name) const;
    std::shared_ptr<korpo::ContourCLj> getJointObject(const std::string& name) const;

    // "#RRGGBB" or "RRGGBB", digits of either case, to red, green and blue in [0, 1]; false (and rgb
    // untouched) for anything else.
    static bool HexadecimalToRGB(QString color, std::array<float, 3>& rgb);

public slots:
    QList<QString> getEntityList();
    QList<QString> getLandmarkList();
    QList<QString> getLandmarkTypeList();
    QList<QString> getOntobaseEntityList();
    QList<QString> getOntobaseLandmarksList();
    QList<QString> getOntobaseJointList();
    QList<int> getFrameList();
    QList<QString> getJointList();
    QList<QString> getJointEntity1List();
    QList<QString> getJointEntity2List();
    QList<QString> getJointEntity1FrameList();
    QList<QString> getJointEntity2FrameList();
    QList<QString> getGenericMetadataList();
    QList<QString> getControlPointList();
    QList<QString> getControlPointRoleList();
    QList<double> getControlPointNumberList();
    QList<QString> getTargetList();
    QList<QString> getTargetTypeList();
    QString getOntobaseDescription(QString entityName);
    QString getTypeOfLandmark(QString name);
    QList<double> getCoordinatesOfSelectedNode();

    void entityDisplay(bool visible, QString name);
    void genericMetadataDisplay(bool visible, QString name);
    void landmarkDisplay(bool visible, QString name, bool visualizeAsPoints);
    void landmarkDisplayList(QVariantList landmarkNames, QVariantList landmarkVisibility, bool visualizeAsPoints);
    void frameDisplay(bool visible, int frameNo);
    void frameDisplayList(QVariantList frameNumbers, QVariantList frameVisibility);
    void jointDisplay(bool visible, QString name);
    void jointDisplayList(QVariantList jointNames, QVariantList jointVisibility);
    void controlPointDisplayList(QVariantList names, QVariantList visibility);
    // The sense of `visible` is reversed here: true hides the marker "T_" + name, false shows it.
    void targetDisplay(bool visible, QString name, QString type);
    void targetDisplayList(QVariantList targetNames, QVariantList targetVisibility, QVariantList targetTypes);
    void setFullModelOpacity(float value);
    void setEntitiesOpacity(float value);
    void setDisplayModeActive(uint displayMode, bool active);
    void setDisplayModeActive(uint displayMode) { setDisplayModeActive(displayMode, true); }
    void changeColor(QString color, QString name, float alpha);
    void changeColor(QString color, QString name) { changeColor(color, name, 0.8f); }
    void changeRadius(QString name, float radius);
    bool getIsModelChanged() { return isModelChanged; }
    void setIsModelChanged(bool val) { isModelChanged = val; }
    void displayOriginAxis(bool visible);

private:
    // Shows or hides one frame's axes; `render` false leaves the drawing to the caller.
    void showFrame(bool visible, unsigned frameNo, bool render);
    // One landmark target's marker (reversed sense, as targetDisplay); returns whether it was created.
    bool targetMarker(const korpo::LandmarkTarget& target, bool visible);
    static bool HexadecimalToDecimal(const QString& digits, float& value);

    int bodyRegionCount = 34;
    VtkDisplayHighlighters highlighters;
    bool isModelChanged = false;
};

} // namespace morva

#endif
