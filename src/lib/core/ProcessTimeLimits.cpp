/*
 * Keeps one shared set of limits, created on first use.
 */
#include "core/ProcessTimeLimits.h"

namespace morva {

ProcessTimeLimits& processTimeLimits()
{
    static ProcessTimeLimits limits;
    return limits;
}

} // namespace morva
