#pragma once

#include <QObject>
#include <QVariantList>

namespace morva {

namespace korpo {
class Metadata;
}

// The body model's gravity vector as one QML property, on the metadata of the context's project
// (which lives as long as the process). QML creates the instances.
class MetadataQmlProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList gravity READ gravity WRITE setGravity NOTIFY metadataChanged)
public:
    MetadataQmlProxy();

    // x, y, z, or an empty list while no gravity is defined.
    QVariantList gravity() const;
    // Needs exactly three entries (anything else changes nothing); an entry that is no number
    // counts as 0.
    void setGravity(const QVariantList& value);

signals:
    void metadataChanged();

private:
    korpo::Metadata* metadata;
};

} // namespace morva
