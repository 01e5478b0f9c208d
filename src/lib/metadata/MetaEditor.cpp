#include "metadata/MetaEditor.h"

namespace morva {

MetaEditor::MetaEditor(QObject* parent) : QObject(parent) {}

MetaEditor::~MetaEditor() = default;

} // namespace morva
