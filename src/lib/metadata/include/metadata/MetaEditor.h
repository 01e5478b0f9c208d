#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "korpo/Types.h"

namespace morva {

// The metadata editor: creates, updates and removes the body model's entities, generic metadata,
// landmarks, interaction control points and joints, from id lists or from the 3D view's current
// selection, keeps the view in step and announces each change with the context's
// metadataChanged. It keeps no state; refusals are logged, never thrown, and no exception leaves
// a slot. `update` 0 creates a record (a taken name is refused), any other value changes the
// record of that name (a name without a record is refused with a warning).
class MetaEditor : public QObject
{
    Q_OBJECT
public:
    explicit MetaEditor(QObject* parent = nullptr);
    ~MetaEditor() override;

public slots:
    void FramesActive(bool activateFrames);
    // 0 full model, 1 entities, 2 landmarks, 3 everything, 5 generic metadata, any other nothing.
    void modelDisplay(int type);
    // Background forms of the two selection operations (a context task).
    void getSelectedElementIDsBusyIndicator(QString name, int create, int update);
    void getSelectedElementIDsBusyIndicator(QString name, int create)
    {
        getSelectedElementIDsBusyIndicator(name, create, 0);
    }
    void getSelectedElementIDsBusyIndicator(QString name) { getSelectedElementIDsBusyIndicator(name, 0, 0); }
    // The selected entities' elements, then the selected cells; create 0 makes an entity, any other
    // value a generic metadata.
    void getSelectedElementIDs(QString name, int create, int update);
    void getSelectedElementIDs(QString name, int create) { getSelectedElementIDs(name, create, 0); }
    void getSelectedElementIDs(QString name) { getSelectedElementIDs(name, 0, 0); }
    void getSelectedNodeIDsBusyIndicator(QString name, QString type, int create, int update);
    void getSelectedNodeIDsBusyIndicator(QString name, QString type, int create)
    {
        getSelectedNodeIDsBusyIndicator(name, type, create, 0);
    }
    void getSelectedNodeIDsBusyIndicator(QString name, QString type)
    {
        getSelectedNodeIDsBusyIndicator(name, type, 0, 0);
    }
    // The selected points' node ids; create 0 makes a landmark, 1 a control point, others nothing.
    void getSelectedNodeIDs(QString name, QString type, int create, int update);
    void getSelectedNodeIDs(QString name, QString type, int create) { getSelectedNodeIDs(name, type, create, 0); }
    void getSelectedNodeIDs(QString name, QString type) { getSelectedNodeIDs(name, type, 0, 0); }
    void addEntity(std::string name, morva::korpo::VId vid1D, morva::korpo::VId vid2D, morva::korpo::VId vid3D,
                   int update);
    void addEntity(std::string name, morva::korpo::VId vid1D, morva::korpo::VId vid2D, morva::korpo::VId vid3D)
    {
        addEntity(name, vid1D, vid2D, vid3D, 0);
    }
    // type "POINT" (one node), "SPHERE" (five nodes or more), "BARYCENTER", any case.
    void addLandmark(std::string name, std::string type, morva::korpo::VId vId, int update);
    void addLandmark(std::string name, std::string type, morva::korpo::VId vId) { addLandmark(name, type, vId, 0); }
    // type "NONE", "SOURCE", "TARGET", any case (other text: NONE). Updating appends the nodes.
    void addControlPoint(std::string name, std::string type, morva::korpo::VId vId, int update);
    void addControlPoint(std::string name, std::string type, morva::korpo::VId vId)
    {
        addControlPoint(name, type, vId, 0);
    }
    // constrainedDofType "HARD" (exactly) makes a hard joint, anything else a soft one.
    void addJoint(QString name, QString constrainedDofType, QString entity1, int entity1Frame, QString entity2,
                  int entity2Frame, int update);
    void addJoint(QString name, QString constrainedDofType, QString entity1, int entity1Frame, QString entity2,
                  int entity2Frame)
    {
        addJoint(name, constrainedDofType, entity1, entity1Frame, entity2, entity2Frame, 0);
    }
    void addGenericMetadata(std::string name, morva::korpo::VId vid1D, morva::korpo::VId vid2D, morva::korpo::VId vid3D,
                            int update);
    void addGenericMetadata(std::string name, morva::korpo::VId vid1D, morva::korpo::VId vid2D, morva::korpo::VId vid3D)
    {
        addGenericMetadata(name, vid1D, vid2D, vid3D, 0);
    }
    void removeEntity(QString name);
    void removeLandmark(QString name);
    void removeGenericMetadata(QString name);
    void removeJoint(QString name);
    void removeControlPoint(QString name);
    void selectActor(bool visible, QString name);
    // Every actor whose name contains "CP#" + name (so also those of sets whose names begin with it).
    std::vector<std::string> getControlPointActorNames(std::string name);

private:
    // Removes the markers of one set: "CP#" + name + node id, for the set's own node ids.
    void removeControlPointActors(const std::string& name, const korpo::VId& nodeIds);
    void addElementSet(bool generic, const std::string& name, const korpo::VId& vid1D, const korpo::VId& vid2D,
                       const korpo::VId& vid3D, int update);
};

} // namespace morva
