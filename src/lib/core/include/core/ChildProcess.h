#pragma once

class QProcess;

namespace morva {

// Ends a child that overran its limit and reaps it, so that a later run cannot pick up its result.
void stopChild(QProcess& process);

} // namespace morva
