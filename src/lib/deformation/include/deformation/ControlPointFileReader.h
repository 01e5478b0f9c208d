#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

namespace morva {

// Reads a control-point text file: one point a row, the last three numbers of a row are x, y, z
// (leading numbers, such as a point number, are skipped). Reading a row stops at its first word
// that is not a number. Rows without numbers (blank lines, headers) are not rows; rows whose
// number counts differ make the file unusable. With fewer than three numbers a row, the numbers
// are taken three by three in file order. Numbers are read in the C locale. Refused, with the line,
// because each would silently move the model: a number directly followed by a comma and a digit
// ("1,5": read as 1), "nan", "inf" or a number out of range (the row would end there), a NUL byte
// (a binary file, read as no points). Devices and pipes are not opened as files.
class ControlPointFileReader
{
public:
    // Empties the values and reads the file. On failure (file not readable or not a regular file,
    // ragged rows, a refused value) writes " unable to open <path>..." or the reason to standard
    // error, keeps it in error(), leaves no values and returns false.
    bool read(const std::string& path);
    // Appends the points of the rows after what `points` already holds.
    void appendPoints(std::vector<Eigen::Vector3d>& points) const;

    const std::vector<double>& values() const { return m_values; }
    int columns() const { return m_columns; }
    const std::string& error() const { return m_error; }

private:
    bool parse(const std::string& path, const std::string& text);
    bool fail(const std::string& message);

    std::vector<double> m_values;
    int m_columns = 0;
    std::string m_error;
};

} // namespace morva
