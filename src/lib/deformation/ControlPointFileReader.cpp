#include "deformation/ControlPointFileReader.h"

#include "korpo/MappedFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

namespace morva {

namespace {

// Where the stream stands in its line, whatever its state.
std::size_t positionIn(std::istringstream& row)
{
    return std::size_t(row.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
}

std::string wordAt(const std::string& line, std::size_t from)
{
    std::size_t end = from;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
        ++end;
    return line.substr(from, end - from);
}

// "nan", "inf" or "infinity" in any case, signed or not, "nan(...)" too: words a stream refuses
// although they stand for a value.
bool namesNonFinite(const std::string& word)
{
    std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
    std::string letters;
    for (; i < word.size() && std::isalpha(static_cast<unsigned char>(word[i])); ++i)
        letters += char(std::tolower(static_cast<unsigned char>(word[i])));
    return letters == "nan" || letters == "inf" || letters == "infinity";
}

// Appends the numbers of a row, read as a formatted stream reads doubles up to the row's first
// word that is not a number. Returns why the row is refused where the stream would read something
// else than the text says: a number directly followed by a comma and a digit (a decimal comma, or
// values separated by commas), a non-finite value, a number out of range.
std::string readRow(const std::string& line, std::vector<double>& values, int& count)
{
    std::istringstream row(line);
    row.imbue(std::locale::classic());
    for (count = 0;; ++count) {
        if ((row >> std::ws).eof())
            return std::string();
        const std::size_t start = positionIn(row);
        double v = 0.0;
        if (!(row >> v)) {
            const std::string word = wordAt(line, start);
            // A stream stores the largest double for a number out of range, and fails.
            if (std::fabs(v) == std::numeric_limits<double>::max())
                return "\"" + word + "\" is out of range";
            if (namesNonFinite(word))
                return "\"" + word + "\" is not a finite number";
            return std::string(); // a word: the rest of the row is not read
        }
        const std::size_t end = positionIn(row);
        if (end + 1 < line.size() && line[end] == ',' && std::isdigit(static_cast<unsigned char>(line[end + 1])))
            return "\"" + wordAt(line, start) +
                   "\": a number directly followed by a comma and a digit (decimal commas and commas between "
                   "values are not read)";
        values.push_back(v);
    }
}

} // namespace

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
    std::unique_ptr<const korpo::MappedFile> file;
    try {
        // Refuses a device or a pipe before reading: /dev/zero would be read without end.
        file = std::make_unique<const korpo::MappedFile>(path, korpo::MappedFile::Load::read);
    } catch (const korpo::MappedFile::NotOpened&) {
        return fail(" unable to open " + path);
    } catch (const std::exception& e) {
        return fail(" unable to open " + std::string(e.what())); // "<path>: not a regular file", ...
    }
    try {
        return parse(path, std::string(file->data(), file->size()));
    } catch (const std::exception& e) {
        return fail(" unable to open " + path + ": " + e.what());
    }
}

bool ControlPointFileReader::parse(const std::string& path, const std::string& text)
{
    const auto where = [&](std::size_t line) {
        return "Control-point file " + path + ": line " + std::to_string(line);
    };
    // A binary file reads as rows of no numbers: it would give no points and no error.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        return fail(where(1 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(nul), '\n'))) +
                    " holds a NUL byte (not a text file)");
    std::istringstream in(text);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        int count = 0;
        const std::string refused = readRow(line, m_values, count);
        if (!refused.empty())
            return fail(where(number) + ": " + refused);
        // A header or a blank line would otherwise lower the column count and shift every point.
        if (count == 0)
            continue;
        if (m_columns == 0)
            m_columns = count;
        else if (count != m_columns)
            return fail(where(number) + " holds " + std::to_string(count) + " numbers where the rows before hold " +
                        std::to_string(m_columns));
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
