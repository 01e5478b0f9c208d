#pragma once
// What every benchmark prints about the machine it ran on, so that figures taken on different or
// loaded machines are read for what they are.
#include <fstream>
#include <string>

namespace morvabench {

inline std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

// The 1, 5 and 15 minute load averages.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace morvabench
