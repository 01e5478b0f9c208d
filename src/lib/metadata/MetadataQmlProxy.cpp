/*
 * Reads and writes gravity directly on the metadata of the single DisplayWorkspace's project,
 * caching nothing, and passes that workspace's metadataChanged on as its own.
 */
#include "metadata/MetadataQmlProxy.h"

#include "display/DisplayWorkspace.h"
#include "core/Project.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"

namespace morva {

MetadataQmlProxy::MetadataQmlProxy() : metadata(&DisplayWorkspace::instance().project().model().metadata())
{
    connect(&DisplayWorkspace::instance(), &Workspace::metadataChanged, this, &MetadataQmlProxy::metadataChanged);
}

QVariantList MetadataQmlProxy::gravity() const
{
    if (!metadata->isGravityDefined())
        return {};
    const Eigen::Vector3d& g = metadata->gravity();
    return {g.x(), g.y(), g.z()};
}

void MetadataQmlProxy::setGravity(const QVariantList& value)
{
    if (value.size() != 3)
        return;
    // Nothing is emitted here; QML hears of the change when the workspace announces it.
    metadata->setGravity(Eigen::Vector3d(value[0].toDouble(), value[1].toDouble(), value[2].toDouble()));
}

} // namespace morva
