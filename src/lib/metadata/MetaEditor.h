#ifndef MORVA_METADATA_METAEDITOR_H
#define MORVA_METADATA_METAEDITOR_H

#include <QObject>

namespace morva {

// The metadata editor: edits the model's entities, landmarks, joints, control points, generic
// metadata, body regions and contours from the 3D view. Owned by the context.
class MetaEditor : public QObject
{
    Q_OBJECT
public:
    explicit MetaEditor(QObject* parent = nullptr);
    ~MetaEditor() override;
};

} // namespace morva

#endif
