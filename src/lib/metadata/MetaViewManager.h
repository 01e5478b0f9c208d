#ifndef MORVA_METADATA_METAVIEWMANAGER_H
#define MORVA_METADATA_METAVIEWMANAGER_H

#include <QObject>

namespace morva {

// The metadata viewer: lists and shows the model's entities, landmarks, joints, control points,
// generic metadata, body regions and contours in the 3D view. Owned by the context.
class MetaViewManager : public QObject
{
    Q_OBJECT
public:
    explicit MetaViewManager(QObject* parent = nullptr);
    ~MetaViewManager() override;
};

} // namespace morva

#endif
