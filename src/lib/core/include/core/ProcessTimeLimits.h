#pragma once

namespace morva {

// How long a process object waits for its child, in milliseconds: for it to start, then to finish.
// Each process object holds its own (settable), so one caller's limits never reach another's run.
struct ProcessTimeLimits
{
    int start = 30000;
    int finish = 30000;
};

} // namespace morva
