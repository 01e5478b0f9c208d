#ifndef MORVA_CORE_PROCESSTIMELIMITS_H
#define MORVA_CORE_PROCESSTIMELIMITS_H

namespace morva {

// How long the core waits for its child processes, in milliseconds. One place, so that tests can shorten them.
struct ProcessTimeLimits
{
    int octaveStart = 30000;
    int octaveFinish = 600000;
    int xmllintStart = 30000;
    int xmllintFinish = 30000;
};

// The process-wide limits (read at each wait).
ProcessTimeLimits& processTimeLimits();

} // namespace morva

#endif
