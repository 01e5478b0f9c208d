// A bounded, reproducible mutation loop for compilers without libFuzzer: it mutates the seed inputs with a
// fixed random seed and stops at the first input that lets an exception other than std::runtime_error out.
//   <driver> [-seed=N] [-runs=N] [-failures=DIR] <seed file or folder>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Binary mode and stream-buffer iterators keep line ends, blanks and NUL bytes as they are. A file
// that cannot be opened gives an empty result, which then counts as an empty seed.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the order of the arguments and does not enter subfolders. A path that is neither file nor
// folder is reported and passed over, so a mistyped one does not stop the run.
std::vector<Bytes> readSeeds(const std::vector<std::string>& paths)
{
    std::vector<Bytes> seeds;
    for (const auto& p : paths) {
        if (fs::is_directory(p)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(p))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end()); // directory order is not reproducible
            for (const auto& f : files)
                seeds.push_back(readFile(f));
        } else if (fs::is_regular_file(p)) {
            seeds.push_back(readFile(p));
        } else {
            std::cerr << "fuzz: no seed file or folder " << p << "\n";
        }
    }
    return seeds;
}

// Byte-level mutations: flips, replacements with boundary values, insertions, removals, duplicated and
// swapped ranges, and splices with another seed. Enough to reach length fields, counts and delimiters.
class Mutator
{
public:
    // Holds a reference to the seeds: they must outlive the mutator and have at least one entry,
    // since the splice picks one without a check.
    Mutator(unsigned seed, const std::vector<Bytes>& seeds) : m_rng(seed), m_seeds(seeds) {}

    // Works on its own copy, so the seed stays unchanged. One to four mutations are stacked, each
    // acting on the result of the one before.
    Bytes mutate(Bytes data)
    {
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i)
            mutateOnce(data);
        return data;
    }

private:
    // A uniform index in 0..n-1, or 0 when n is 0, where n - 1 would wrap round. Runs repeat
    // because the draws come in a fixed order: an added or reordered call changes the mutants that
    // follow.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

    void mutateOnce(Bytes& d)
    {
        static const std::uint8_t special[] = {0, 1, 0x7f, 0x80, 0xff, '\n', '\r', ' ', '"', '\'', '-', '0', '9', ';'};
        // Empty data gets only cases 0 and 1, because the others index an existing byte. Otherwise
        // insertion, having two labels, is drawn 2 times in 8 and each other case once.
        switch (pick(d.empty() ? 2 : 8)) {
        case 0: // insert random bytes
        case 1: {
            const std::size_t at = pick(d.size() + 1);
            const std::size_t len = 1 + pick(8);
            Bytes ins(len);
            for (auto& b : ins)
                b = static_cast<std::uint8_t>(pick(256));
            d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
            break;
        }
        case 2: // flip a bit
            d[pick(d.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 3: // special byte
            d[pick(d.size())] = special[pick(sizeof special)];
            break;
        case 4: { // remove a range
            const std::size_t at = pick(d.size());
            // Bounded by what is left after the start, so the range ends inside the data: with 10
            // bytes and at = 7, len is 1 to 3.
            const std::size_t len = 1 + pick(std::min<std::size_t>(d.size() - at, 64));
            d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + len));
            break;
        }
        case 5: { // duplicate a range
            const std::size_t at = pick(d.size());
            const std::size_t len = 1 + pick(std::min<std::size_t>(d.size() - at, 256));
            // Copied out first, because a vector may not insert a range of its own elements.
            const Bytes copy(d.begin() + static_cast<std::ptrdiff_t>(at),
                             d.begin() + static_cast<std::ptrdiff_t>(at + len));
            d.insert(d.begin() + static_cast<std::ptrdiff_t>(pick(d.size() + 1)), copy.begin(), copy.end());
            break;
        }
        case 6: { // a run of digits, to reach length and count fields
            const std::size_t at = pick(d.size());
            const std::size_t len = 1 + pick(20);
            // Overwrites without changing the size and stops at the end: with 10 bytes, at = 8 and
            // len = 20, only bytes 8 and 9 change.
            for (std::size_t i = at; i < std::min(d.size(), at + len); ++i)
                d[i] = static_cast<std::uint8_t>('0' + pick(10));
            break;
        }
        default: { // splice: keep a prefix of this input and a suffix of another seed
            const Bytes& other = m_seeds[pick(m_seeds.size())];
            if (other.empty())
                break;
            // The prefix may be empty or the whole input; the suffix has at least one byte.
            d.resize(pick(d.size() + 1));
            const std::size_t from = pick(other.size());
            d.insert(d.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }

    std::mt19937 m_rng;
    const std::vector<Bytes>& m_seeds;
};

void saveFailure(const std::string& folder, const std::string& program, const Bytes& input)
{
    // No folder means saving was not asked for. The file is named after the driver, so drivers can
    // share a folder, while a later failure of the same driver replaces its earlier file.
    if (folder.empty())
        return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path path = fs::path(folder) / (fs::path(program).filename().string() + "-failure.bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    std::cerr << "fuzz: input saved to " << path.string() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    unsigned seed = 1;
    long runs = 3000;
    std::string failures;
    std::vector<std::string> seedPaths;
    // An argument that matches no option, such as -run=5, is taken as a seed path, which readSeeds
    // then reports and skips.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-seed=", 0) == 0)
            seed = static_cast<unsigned>(std::stoul(arg.substr(6)));
        else if (arg.rfind("-runs=", 0) == 0)
            runs = std::stol(arg.substr(6));
        else if (arg.rfind("-failures=", 0) == 0)
            failures = arg.substr(10);
        else
            seedPaths.push_back(arg);
    }
    std::vector<Bytes> seeds = readSeeds(seedPaths);
    // The modulo below and the splice both need a non-empty list; from one empty seed, mutants
    // grow by insertion.
    if (seeds.empty())
        seeds.emplace_back();

    Mutator mutator(seed, seeds);
    for (long run = 0; run < runs; ++run) {
        // The seeds themselves first, then mutants of them in turn.
        const std::size_t i = static_cast<std::size_t>(run) % seeds.size();
        // With 3 seeds, runs 0 to 2 feed them unchanged, run 3 mutates seed 0 and run 4 seed 1.
        // Mutants start from the original seeds, not from earlier mutants.
        const Bytes input = run < static_cast<long>(seeds.size()) ? seeds[i] : mutator.mutate(seeds[i]);
        try {
            LLVMFuzzerTestOneInput(input.data(), input.size());
        } catch (const std::exception& e) {
            std::cerr << "fuzz: input " << run << " (" << input.size() << " bytes): " << typeid(e).name()
                      << " escaped: " << e.what() << "\n";
            saveFailure(failures, argv[0], input);
            return 1;
        } catch (...) {
            std::cerr << "fuzz: input " << run << ": a non-standard exception escaped\n";
            saveFailure(failures, argv[0], input);
            return 1;
        }
    }
    std::cout << "fuzz: " << runs << " inputs from " << seeds.size() << " seeds, seed " << seed << ": no fault\n";
    return 0;
}
