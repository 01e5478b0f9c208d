#include "metadata/MetaViewManager.h"

namespace morva {

MetaViewManager::MetaViewManager(QObject* parent) : QObject(parent) {}

MetaViewManager::~MetaViewManager() = default;

} // namespace morva
