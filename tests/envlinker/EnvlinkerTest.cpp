/*
 * Tests the rewriting of an Octave package list, where a leading [OCTAVE_ROOT] gives way to an
 * install root and the length line above it is corrected to match. The PackageListRewrite tests
 * call rewritePackageList on strings in this process. The Tool tests start the real program on
 * files in a temporary folder and judge it by its exit code, its standard output and what is left
 * on disk. Some of them count folder entries, so an extra file made by such a test changes the
 * expected count.
 */
#include "PackageListRewriter.h"

#include "TestHelpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using morva::test::thrownMessage;

namespace {

// The default root has 8 bytes and the placeholder 13, so a correctly stated length drops by 5.
std::string rewrite(const std::string& input, const std::string& root = "/opt/oct")
{
    std::istringstream in(input);
    return envlinker::rewritePackageList(in, root);
}

struct RunResult
{
    // -1 if the pipe could not be made or a signal ended the tool, 127 if the tool could not be
    // started.
    int exitCode;
    std::string out;
};

// Runs the installed tool with the given arguments, capturing its standard output.
RunResult runEnvlinker(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {-1, ""};
    // The child points its standard output at the pipe, then becomes the tool. If execv fails,
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        // execv takes non-const pointers ended by a null, with the program's name first by custom.
        std::vector<char*> argv{const_cast<char*>(ENVLINKER_PROGRAM)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ENVLINKER_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's own writing end must be closed by now, or the loop below would never see the
    // end of the output.
    std::string out;
    char buffer[512];
    ssize_t n;
    // Reading comes before waitpid because a tool that filled the pipe would block on writing
    // while the test waited for its exit.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end iterator. A file that cannot be opened reads as an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Tool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X letters, so this must be a writable array. A
        // failed ASSERT in SetUp keeps the test body from running.
        char pattern[] = "/tmp/envlinker-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// The path after the placeholder has 13 bytes, so the rewritten length is 13 plus the root's: 15
// for /r, 29 for /usr/local/morva.
const char* const kPackageList = "# name: pkg\n# type: string\n# length: 25\n[OCTAVE_ROOT]/share/io-2.6\n";

} // namespace

TEST(PackageListRewrite, Cases)
{
    // A value is changed when it starts with the placeholder, and its new length is measured from
    // the result: a stated 5 becomes 10 for /opt/oct/x. A line end inside a value counts as one
    // byte, even CR LF, so 15 + 1 + 1 = 17 over two lines becomes 12. Where the following lines do
    // not add up exactly to the stated length, as with 18 and 16 near the end, the value is its
    // first line alone.
    const struct
    {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"no blank after the colon", "# length:5\n[OCTAVE_ROOT]/x\n", "# length: 10\n/opt/oct/x\n"},
        {"value is the placeholder alone", "# length: 13\n[OCTAVE_ROOT]\n", "# length: 8\n/opt/oct\n"},
        {"only the leading placeholder", "# length: 27\n[OCTAVE_ROOT]/[OCTAVE_ROOT]\n",
         "# length: 22\n/opt/oct/[OCTAVE_ROOT]\n"},
        {"other case", "# length: 15\n[octave_root]/x\n", "# length: 15\n[octave_root]/x\n"},
        {"blank before the placeholder", "# length: 99\n [OCTAVE_ROOT]/x\n", "# length: 99\n [OCTAVE_ROOT]/x\n"},
        {"short value", "# length: 3\nabc\n", "# length: 3\nabc\n"},
        {"tag alone is an ordinary line", "# length:\n# length: 1\n[OCTAVE_ROOT]\n",
         "# length:\n# length: 8\n/opt/oct\n"},
        {"value is not read as a length line", "# length: 10\n# length: 4\n[OCTAVE_ROOT]\n",
         "# length: 10\n# length: 4\n[OCTAVE_ROOT]\n"},
        {"length line at the end", "a\n# length: 4", "a\n# length: 4\n"},
        {"last line without line end", "x\n# length: 1\n[OCTAVE_ROOT]/y", "x\n# length: 10\n/opt/oct/y\n"},
        {"no length lines", "# name: a\n\n# type: matrix\n 1 2\n", "# name: a\n\n# type: matrix\n 1 2\n"},
        {"empty input", "", ""},
        // Line ends other than LF, and strings that hold line ends.
        {"CR LF line ends are kept and not counted", "# name: d\r\n# length: 25\r\n[OCTAVE_ROOT]/x\r\n",
         "# name: d\r\n# length: 10\r\n/opt/oct/x\r\n"},
        {"CR LF tag alone is an ordinary line", "# length:\r\n# length: 1\r\n[OCTAVE_ROOT]\r\n",
         "# length:\r\n# length: 8\r\n/opt/oct\r\n"},
        {"last line CR without LF", "# length: 1\n[OCTAVE_ROOT]/y\r", "# length: 10\n/opt/oct/y\r\n"},
        {"value over two lines", "# length: 17\n[OCTAVE_ROOT]/a\nb\n# length: 13\n[OCTAVE_ROOT]\n",
         "# length: 12\n/opt/oct/a\nb\n# length: 8\n/opt/oct\n"},
        {"value over two CR LF lines", "# length: 17\r\n[OCTAVE_ROOT]/a\r\nb\r\n",
         "# length: 12\r\n/opt/oct/a\r\nb\r\n"},
        {"lines inside a value are not length lines", "# length: 42\n[OCTAVE_ROOT]/a\n# length: 13\n[OCTAVE_ROOT]\n",
         "# length: 37\n/opt/oct/a\n# length: 13\n[OCTAVE_ROOT]\n"},
        {"lines inside any value are not length lines", "# length: 29\nab\n# length: 13\n[OCTAVE_ROOT]\n",
         "# length: 29\nab\n# length: 13\n[OCTAVE_ROOT]\n"},
        {"following lines short of the stated length", "# length: 18\n[OCTAVE_ROOT]/a\nb\n",
         "# length: 10\n/opt/oct/a\nb\n"},
        {"following lines beyond the stated length", "# length: 16\n[OCTAVE_ROOT]/a\nbc\n",
         "# length: 10\n/opt/oct/a\nbc\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite(c.input), c.expected) << c.name;
}

// An endless or foreign input is refused before it takes the memory of the installation.
TEST(PackageListRewrite, InputBeyondTheLimitsIsRefused)
{
    // 8 bytes for a line, 20 for the input. The accepted case has 8 in both lines, counting the
    // second one's CR, and 18 in total; the fourth reaches 20 after four lines and fails on the
    // next byte.
    const envlinker::ReadLimits small{8, 20};
    const struct
    {
        const char* name;
        envlinker::ReadLimits limits;
        std::string input;
        const char* error; // nullptr: accepted
    } cases[] = {
        {"line at the limit", small, "12345678\n1234567\r\n", nullptr},
        {"line over the limit", small, "1\n123456789\n", "line 2 is longer than 8 bytes"},
        {"last line over the limit", small, "123456789", "line 1 is longer than 8 bytes"},
        {"input over the limit", small, "1234\n1234\n1234\n1234\n1", "the list is longer than 20 bytes"},
        {"output over its limit",
         {64, 32},
         "# length: 1\n[OCTAVE_ROOT]\n",
         "the rewritten list would be longer than 128 bytes"},
    };
    // Long enough to push the output past 128 bytes, while the 26 bytes of that input stay within
    // its limit of 32.
    const std::string longRoot(200, 'r');
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        if (!c.error) {
            EXPECT_NO_THROW(envlinker::rewritePackageList(in, "/r", c.limits)) << c.name;
            continue;
        }
        EXPECT_EQ(thrownMessage([&] { envlinker::rewritePackageList(in, longRoot, c.limits); }), c.error) << c.name;
    }
}

TEST(PackageListRewrite, LengthCountsBytesOfTheRoot)
{
    // The root has 8 characters but 10 bytes, as the accented letters take two each in UTF-8; /p
    // makes it 12. The t also ends the hex escape before it, which a letter from a to f would not.
    EXPECT_EQ(rewrite("# length: 1\n[OCTAVE_ROOT]/p\n", "/opt/\xc3\xa9t\xc3\xa9"),
              "# length: 12\n/opt/\xc3\xa9t\xc3\xa9/p\n");
}

TEST_F(Tool, RewritesIntoNewFile)
{
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(dir / "in") << kPackageList;
    const RunResult run = runEnvlinker({(dir / "in").string(), (dir / "out").string(), "/usr/local/morva"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir / "out"), "# name: pkg\n# type: string\n# length: 29\n/usr/local/morva/share/io-2.6\n");
    EXPECT_EQ(readFile(dir / "in"), kPackageList);
}

TEST_F(Tool, RewritesInPlaceKeepingPermissions)
{
    std::ofstream(dir / "list") << kPackageList;
    ::chmod((dir / "list").c_str(), 0640);
    // Input and output are the same path, so the list must be read before it is replaced.
    const RunResult run = runEnvlinker({(dir / "list").string(), (dir / "list").string(), "/r"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(dir / "list"), "# name: pkg\n# type: string\n# length: 15\n/r/share/io-2.6\n");
    EXPECT_EQ(fs::status(dir / "list").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A single entry shows that no temporary file is left beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The list Octave reads may be reached through a link: the file behind it is rewritten, the link stays.
TEST_F(Tool, OutputLinkIsFollowed)
{
    fs::create_directory(dir / "octave");
    std::ofstream(dir / "octave" / "packages") << kPackageList;
    // The link's target is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("octave/packages", dir / "list");
    const RunResult run = runEnvlinker({(dir / "list").string(), (dir / "list").string(), "/r"});
    EXPECT_EQ(run.exitCode, 0);
    // Renaming a new file onto the link's own path would replace the link, so this tells the two
    // ways of writing apart.
    EXPECT_TRUE(fs::is_symlink(dir / "list"));
    EXPECT_EQ(readFile(dir / "octave" / "packages"), "# name: pkg\n# type: string\n# length: 15\n/r/share/io-2.6\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "octave"), fs::directory_iterator()), 1);
}

TEST_F(Tool, MissingInputFailsWithoutTouchingOutput)
{
    // This content survives only if the tool finds the input readable before it touches the
    // output.
    std::ofstream(dir / "out") << "previous";
    const std::string input = (dir / "missing").string();
    const RunResult run = runEnvlinker({input, (dir / "out").string(), "/r"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.out, "Octave package list file - " + input +
                           " - could not be open for reading. Octave-dependent modules will likely not work!");
    EXPECT_EQ(readFile(dir / "out"), "previous");
}

// Inputs that open but cannot be a list: the tool refuses them instead of writing an empty or endless one.
TEST_F(Tool, UnreadableInputsAreRefused)
{
    fs::create_directory(dir / "folder");
    // /dev/zero neither ends nor holds a line end, so the limit of 1 MiB for a line is what stops
    // it. A folder is reported in the same words as a missing file.
    const struct
    {
        std::string input;
        std::string why;
    } cases[] = {
        {"/dev/zero", "could not be read: line 1 is longer than 1048576 bytes"},
        {(dir / "folder").string(), "could not be open for reading"},
    };
    for (const auto& c : cases) {
        const RunResult run = runEnvlinker({c.input, (dir / "out").string(), "/r"});
        EXPECT_NE(run.exitCode, 0) << c.input;
        EXPECT_EQ(run.out, "Octave package list file - " + c.input + " - " + c.why +
                               ". Octave-dependent modules will likely not work!");
        EXPECT_FALSE(fs::exists(dir / "out")) << c.input;
    }
}

TEST_F(Tool, UnwritableOutputKeepsExistingList)
{
    std::ofstream(dir / "in") << kPackageList;
    fs::create_directory(dir / "taken");
    std::ofstream(dir / "taken" / "keep") << "k";
    // One output is an existing folder, the other lies in a folder that does not exist. The
    // message must name the output path, not the input.
    for (const fs::path& output : {dir / "taken", dir / "nofolder" / "out"}) {
        const RunResult run = runEnvlinker({(dir / "in").string(), output.string(), "/r"});
        EXPECT_NE(run.exitCode, 0) << output;
        EXPECT_EQ(run.out, "Octave package list file - " + output.string() +
                               " - could not be open for writing. Octave-dependent modules will likely not work!");
    }
    EXPECT_EQ(readFile(dir / "taken" / "keep"), "k");
    EXPECT_EQ(readFile(dir / "in"), kPackageList);
    // The two entries are the input and the taken folder: no temporary file and no nofolder has
    // appeared.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Tool, MissingArgumentsFail)
{
    std::ofstream(dir / "in") << kPackageList;
    EXPECT_NE(runEnvlinker({}).exitCode, 0);
    // Input and output without a root are not enough, and the output must not be created on the
    // way to failing.
    EXPECT_NE(runEnvlinker({(dir / "in").string(), (dir / "out").string()}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "out"));
}
