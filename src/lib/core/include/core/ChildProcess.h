#ifndef MORVA_CORE_CHILDPROCESS_H
#define MORVA_CORE_CHILDPROCESS_H

class QProcess;

namespace morva {

// Ends a child that overran its limit and reaps it, so that a later run cannot pick up its result.
void stopChild(QProcess& process);

} // namespace morva

#endif
