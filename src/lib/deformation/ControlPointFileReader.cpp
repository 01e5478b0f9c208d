#include "deformation/ControlPointFileReader.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

namespace morva {

bool ControlPointFileReader::fail(const std::string& message)
{
    m_values.clear();
    m_columns = 0;
    m_error = message;
    std::cerr << m_error << std::endl;
    return false;
}

bool ControlPointFileReader::read(const std::string& path)
{
    m_values.clear();
    m_columns = 0;
    m_error.clear();
    try {
        std::ifstream in(path);
        if (!in)
            return fail(" unable to open " + path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::istringstream row(line);
            row.imbue(std::locale::classic());
            int count = 0;
            for (double v; row >> v; ++count)
                m_values.push_back(v);
            // A header or a blank line would otherwise lower the column count and shift every point.
            if (count == 0)
                continue;
            if (m_columns == 0)
                m_columns = count;
            else if (count != m_columns)
                return fail("Control-point file " + path + ": line " + std::to_string(number) + " holds " +
                            std::to_string(count) + " numbers where the rows before hold " +
                            std::to_string(m_columns));
        }
        if (in.bad())
            return fail(" unable to open " + path);
    } catch (const std::exception& e) {
        return fail(" unable to open " + path + ": " + e.what());
    }
    return true;
}

void ControlPointFileReader::appendPoints(std::vector<Eigen::Vector3d>& points) const
{
    const std::size_t skip = m_columns > 3 ? static_cast<std::size_t>(m_columns - 3) : 0;
    const std::size_t stride = m_columns > 3 ? static_cast<std::size_t>(m_columns) : 3;
    for (std::size_t i = skip; i + 3 <= m_values.size(); i += stride)
        points.emplace_back(m_values[i], m_values[i + 1], m_values[i + 2]);
}

} // namespace morva
