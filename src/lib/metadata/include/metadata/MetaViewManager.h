#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "display/VtkDisplayHighlighters.h"

namespace morva {

namespace korpo {
struct Contour;
struct ContourCLbr;
struct ContourCLj;
class LandmarkTarget;
class Metadata;
class Node;
} // namespace korpo

class VtkDisplayActor;

// The metadata viewer: what QML lists of the loaded body model's metadata (entities, landmarks,
// frames, joints, control points, targets, ontology names, body-region contours) and the switches
// that show them in the 3D view, and the editors of the contour-centreline definitions (the ui_
// slots, which change the records in place and emit nothing: QML asks again). Besides the contour
// actors and nodes it keeps no model state: every call reads the context's project and display as
// they are. One instance lives in the context; no exception leaves a slot.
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
    // Reads a contour file (the contours library's format) into the metadata and draws every
    // contour of every body region as a closed poly-line. A file that cannot be read is logged and
    // changes nothing.
    void openContour(QUrl modelFile);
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
    // contourNo 0: the ids of the region's contours; any other: 0..n-1 for the n nodes of that
    // contour (so contour 0's nodes cannot be listed). Empty for what does not exist.
    QList<int> getContourList(int bodyRegionNo, int contourNo);
    QList<int> getContourList(int bodyRegionNo) { return getContourList(bodyRegionNo, 0); }
    QList<int> getContourList() { return getContourList(0, 0); }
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
    void contourBodyRegionDisplay(bool visible, int bodyRegion);
    // contourNo counts the region's drawn (non-empty) contours.
    void contourDisplay(bool visible, int bodyRegion, int contourNo);
    // The sense of `visible` is reversed here: true removes the node's red marker, false adds it.
    void contourPointDisplay(bool visible, int bodyRegion, int contourNo, int point_no);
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

    // --- contour-centreline definitions. A region or joint name that names no record changes
    // nothing and answers an empty list or text.
    QVariantMap ui_getUndefinedContourCLElements();
    QVariantMap ui_getContourCLTree();
    QList<QString> ui_getOntobaseLandmarks();
    QString ui_getLandmarkDescriptionFromOntobase(QString landmark);
    QString ui_getBRDescription(QString region);
    QString ui_getJointDescription(QString joint);
    QList<QString> ui_getCtrlPtLandmarks(QString region);
    void ui_addCtrlPtLandmark(QString region, QString landmark, QString description);
    void ui_removeCtrlPtLandmark(QString region, QString landmark);
    void ui_moveUpCtrlLandmark(QString region, QString landmark);
    void ui_moveDownCtrlLandmark(QString region, QString landmark);
    QList<QString> ui_getCplLandmarksDesc(QString region);
    QString ui_getSkingm(QString region);
    void ui_setSkingm(QString region, QString genericMetadataName);
    QList<QString> ui_getSplineInfo(QString joint);
    void ui_addSplineInfo(QString joint, QString landmark);
    void ui_removeSplineInfo(QString joint, QString landmark);
    void ui_moveUpSplineLandmark(QString joint, QString landmark);
    void ui_moveDownSplineLandmark(QString joint, QString landmark);
    QList<QString> ui_getSplineDesc(QString joint);
    QList<QString> ui_getFlexionAxesLandmarks(QString joint);
    void ui_addFlexionAxesLandmark(QString joint, QString landmark);
    void ui_removeFlexionAxesLandmarks(QString joint, QString landmark);
    QList<QString> ui_getFlexionAxesLandmarksDesc(QString joint);
    QList<QString> ui_getTwistAxesLandmarks(QString joint);
    void ui_addTwistAxesLandmark(QString joint, QString landmark);
    void ui_removeTwistAxesLandmarks(QString joint, QString landmark);
    QList<QString> ui_getTwistAxesLandmarksDesc(QString joint);
    // Circumferences and their descriptions stay paired by position: adding appends an empty
    // description, removing erases the description at each removed position.
    QList<QString> ui_getBRCircumference(QString region);
    void ui_addBRCircumference(QString region, QString circumference);
    void ui_removeBRCircumference(QString region, QString circumference);
    QList<QString> ui_getJointCircumference(QString joint);
    void ui_addJointCircumference(QString joint, QString circumference);
    void ui_removeJointCircumference(QString joint, QString circumference);
    QList<QString> ui_getBRCircumDesc(QString region);
    QList<QString> ui_getJointCircumDesc(QString joint);
    // type "Joint" (its spline landmarks), "BodyRegion" (its control-point landmarks) or "Landmark":
    // drawn over the model as "CL_" + name; anything else removes that drawing.
    void ui_highlightCLElement(QString name, QString type);

private:
    // Shows or hides one frame's axes; `render` false leaves the drawing to the caller.
    void showFrame(bool visible, unsigned frameNo, bool render);
    // One landmark target's marker (reversed sense, as targetDisplay); returns whether it was created.
    bool targetMarker(const korpo::LandmarkTarget& target, bool visible);
    static bool HexadecimalToDecimal(const QString& digits, float& value);
    void openContour(const std::string& path);
    // A copy of the region's contour list; empty without a model or for a region outside 0..33.
    std::vector<std::shared_ptr<korpo::Contour>> getBodyRegion(korpo::Metadata& metadata, int region);

    int bodyRegionCount = 34;
    // Per body region, the poly-line actors of its non-empty contours, in contour order.
    std::vector<std::vector<vtkSmartPointer<VtkDisplayActor>>> contourActors;
    // The nodes the contour reader made, kept between files.
    std::vector<std::shared_ptr<korpo::Node>> contourNodes;
    VtkDisplayHighlighters highlighters;
    bool isModelChanged = false;
};

} // namespace morva
