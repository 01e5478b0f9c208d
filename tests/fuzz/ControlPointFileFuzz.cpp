// The control-point file reader on mutated files: it reads the file or refuses it with a message and
// no values. What it reads is finite, comes from a text file (no NUL byte), fills whole rows, and
// gives the points its rows describe.
#include "FuzzDriver.h"
#include "FreshInput.h"

#include "deformation/ControlPointFileReader.h"

#include <cmath>
#include <iostream>
#include <streambuf>

using korpofuzz::fault;
using korpofuzz::fresh;
using morva::ControlPointFileReader;

namespace {

// The reader reports refusals on the standard error stream: kept quiet while it reads, so that the
// loop's own report stands out.
class QuietErrors
{
public:
    QuietErrors() : m_previous(std::cerr.rdbuf(&m_sink)) {}
    ~QuietErrors() { std::cerr.rdbuf(m_previous); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    class Sink : public std::streambuf
    {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    };
    Sink m_sink;
    std::streambuf* m_previous;
};

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    ControlPointFileReader reader;
    bool read = false;
    {
        const QuietErrors quiet;
        read = reader.read(fresh(scratch, "cp.txt", data, size));
    }
    if (!read) {
        if (!reader.values().empty() || reader.columns() != 0 || reader.error().empty())
            fault("a refused file left values or no message");
        throw std::runtime_error(reader.error());
    }
    if (std::string(reinterpret_cast<const char*>(data), size).find('\0') != std::string::npos)
        fault("a file holding a NUL byte was read");
    const auto& values = reader.values();
    for (double v : values)
        if (!std::isfinite(v))
            fault("a value read that is not finite");
    const int columns = reader.columns();
    if (columns < 0 || (values.empty() != (columns == 0)) || (columns > 0 && values.size() % std::size_t(columns) != 0))
        fault("the values do not fill whole rows of the column count");
    std::vector<Eigen::Vector3d> points{{1, 2, 3}};
    reader.appendPoints(points);
    const std::size_t rows = columns > 0 ? values.size() / std::size_t(columns) : 0;
    const std::size_t expected = columns > 3 ? rows : values.size() / 3;
    if (points.size() != 1 + expected || points.front() != Eigen::Vector3d(1, 2, 3))
        fault("the points are not those of the rows");
    return 0;
}
