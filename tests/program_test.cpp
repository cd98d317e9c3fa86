// Runs the built program as a separate process, the way a user or a script
// does, and checks exactly what it writes and how it exits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The two literals join into one text of 69 + 78 bytes, the output of both printMe calls in main.
constexpr std::string_view expectedOutput =
    "My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n"
    "SUMMARY: My name is Kovi Quillfern and I am 18 years old, and I am not alive.\n";

// Reads errno, so it must be called directly after the failed call, before anything else can
// change the value. The exception ends the test body, and GoogleTest reports it as a failure.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_{fd} {}
    // The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
    // owner.
    Fd(Fd&& other) noexcept : fd_{std::exchange(other.fd_, -1)} {}
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this check, moving an object to itself would close the descriptor it is meant to
        // keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            // Marks the object as empty, so a second reset or the destructor does not close the
            // same number again, which may by then belong to another file.
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Empty at both ends by default. makePipe fills it by position, so read must stay the first
// member.
struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe()
{
    std::array<int, 2> ends{};
    // The flag keeps these descriptors from surviving the exec in the child. The copies that dup2
    // makes on 1 and 2 do not carry it, so those are what the program receives.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {Fd{ends[0]}, Fd{ends[1]}};
}

// Reads to end of file. On a pipe that comes only once every writing end is closed, so the caller
// must first close its own.
std::string readAll(int fd)
{
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n == 0) {
            return text;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read");
        }
        // Appends by count, so zero bytes in the output are kept.
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// Where the program's standard output goes.
enum class Output {
    Pipe,       // a pipe the test reads
    File,       // a regular file
    Full,       // /dev/full: every write fails with ENOSPC
    Closed,     // no descriptor 1 at all
    ReaderGone, // a pipe whose reading end is already closed
};

struct Invocation {
    Output output = Output::Pipe;
    bool closeStdin = false;
    std::vector<std::string> args{};
    std::vector<std::string> extraEnv{}; // replaces any LANG and LC_* variables
};

struct Outcome {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;    // 0 when it exited
    std::string out;   // what reached standard output, for Pipe and File
    std::string err;
};

std::vector<std::string> environmentFor(const Invocation& run)
{
    std::vector<std::string> env;
    // environ is the C library's null-terminated array of "NAME=value".
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    for (char** var = ::environ; *var != nullptr; ++var) {
        const std::string_view entry{*var};
        const bool isLocale = entry.starts_with("LANG=") || entry.starts_with("LC_");
        // Inherited locale variables are dropped only when replacements are given. An inherited
        // LANG=C left beside LANG=de_DE.UTF-8 would make two entries of one name, and a lookup
        // could find the wrong one.
        if (run.extraEnv.empty() || !isLocale) {
            env.emplace_back(entry);
        }
    }
    env.insert(env.end(), run.extraEnv.begin(), run.extraEnv.end());
    return env;
}

// The result points into strings, which must outlive it and stay unchanged while it is in use. The
// closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Prepares the descriptors, starts the program, collects what it writes and then waits for it. The
// pipes are drained before the wait, since a child blocked on a full pipe would never exit.
Outcome runPerson(const Invocation& run)
{
    std::vector<std::string> args{PERSON_BINARY};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env = environmentFor(run);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(env);

    Pipe errPipe = makePipe();
    Pipe outPipe;
    Fd outFile;
    switch (run.output) {
    case Output::Pipe:
        outPipe = makePipe();
        break;
    case Output::ReaderGone:
        outPipe = makePipe();
        // Closed before the spawn, so the program's first write already finds no reader.
        outPipe.read.reset();
        break;
    case Output::File: {
        std::string name = std::filesystem::temp_directory_path() / "person-test-XXXXXX";
        // mkostemp writes the chosen name over the X characters, hence the writable data(). Once
        // unlinked, the file lives on through its descriptor and disappears when the last one is
        // closed.
        outFile = Fd{::mkostemp(name.data(), O_CLOEXEC)};
        if (outFile.get() < 0) {
            fail("mkostemp");
        }
        ::unlink(name.c_str());
        break;
    }
    case Output::Full:
    case Output::Closed:
        break;
    }

    // The child carries out these actions in the order they are added, before it executes the
    // program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.closeStdin) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    switch (run.output) {
    case Output::Pipe:
    case Output::ReaderGone:
        posix_spawn_file_actions_adddup2(&actions, outPipe.write.get(), STDOUT_FILENO);
        break;
    case Output::File:
        posix_spawn_file_actions_adddup2(&actions, outFile.get(), STDOUT_FILENO);
        break;
    case Output::Full:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    // SetUpTestSuite keeps 0 to 2 taken, so this pipe's number is above 2 and the actions on 0 and
    // 1 cannot have replaced it.
    posix_spawn_file_actions_adddup2(&actions, errPipe.write.get(), STDERR_FILENO);

    // The child starts with SIGPIPE at its default action and unblocked,
    // whatever the test runner does with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    // One set serves twice, so the order matters: still empty it is the signal mask, and with
    // SIGPIPE added it becomes the list of signals to reset.
    posix_spawnattr_setsigmask(&attr, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &signals);
    // Without these flags the mask and the defaults set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PERSON_BINARY, &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno, where fail looks for it.
        errno = spawned;
        fail("posix_spawn " PERSON_BINARY);
    }

    Outcome outcome;
    // As long as this process held a writing end, readAll would never see the end of the pipe. For
    // outputs without a pipe the object is empty and this does nothing.
    outPipe.write.reset();
    errPipe.write.reset();
    if (run.output == Output::Pipe) {
        // Standard output is read to its end before standard error is touched. That relies on the
        // error text fitting in the pipe's buffer, as the program's single short message does.
        outcome.out = readAll(outPipe.read.get());
    }
    outcome.err = readAll(errPipe.read.get());

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }

    if (run.output == Output::File) {
        // The child's descriptor is a duplicate and shares its file offset with this one, so after
        // 147 written bytes the offset is 147. Without the rewind readAll would return an empty
        // string.
        if (::lseek(outFile.get(), 0, SEEK_SET) != 0) {
            fail("lseek");
        }
        outcome.out = readAll(outFile.get());
    }
    return outcome;
}

class PersonProgram : public ::testing::Test {
protected:
    // Descriptors 0 to 2 stay taken in this process, so that the pipes and
    // files a test opens never land on them.
    static void SetUpTestSuite()
    {
        // open returns the lowest free number, so going upwards fills each gap exactly: with 0
        // open and 1 closed, the call yields 1. The descriptors are left open for the rest of the
        // process.
        for (int fd = 0; fd <= 2; ++fd) {
            // fcntl and open are variadic by their POSIX definition.
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
            if (::fcntl(fd, F_GETFD) < 0) {
                ::open("/dev/null", O_RDWR); // NOLINT(cppcoreguidelines-pro-type-vararg)
            }
        }
    }
};

struct NormalRun {
    const char* name;
    Invocation invocation;
};

// GoogleTest names a failing case by these, instead of dumping its bytes.
void PrintTo(const NormalRun& run, std::ostream* os)
{
    *os << run.name;
}

// Adds the parameter to the existing fixture, so that SetUpTestSuite is inherited along with it.
class PersonProgramRun : public PersonProgram, public ::testing::WithParamInterface<NormalRun> {};

TEST_P(PersonProgramRun, PrintsExactlyTheTwoLinesAndSucceeds)
{
    const Outcome outcome = runPerson(GetParam().invocation);

    EXPECT_EQ(outcome.out, expectedOutput);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.err, "");
}

// Each row names only what differs from the defaults of Invocation, so a row without output uses a
// pipe. The same expected text for all of them shows that arguments, a closed standard input and
// the locale have no effect on it.
INSTANTIATE_TEST_SUITE_P(
    Runs, PersonProgramRun,
    ::testing::Values(NormalRun{"ToAPipe", {.output = Output::Pipe}},
                      NormalRun{"ToAFile", {.output = Output::File}},
                      NormalRun{"IgnoringArguments",
                                {.args = {"--help", "-v", "", "SUMMARY: ", "--version"}}},
                      NormalRun{"WithStandardInputClosed", {.closeStdin = true}},
                      NormalRun{"InAnotherLocale",
                                {.output = Output::File,
                                 .extraEnv = {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8",
                                              "LC_NUMERIC=de_DE.UTF-8"}}}),
    [](const ::testing::TestParamInfo<NormalRun>& test) { return std::string{test.param.name}; });

// Guards the literal itself: an edit to it that changes the length fails here, without running the
// program.
TEST_F(PersonProgram, ExpectedOutputIs147Bytes)
{
    EXPECT_EQ(expectedOutput.size(), 147U);
}

struct FailedWrite {
    const char* name;
    Output output;
    std::string diagnostic;
};

void PrintTo(const FailedWrite& run, std::ostream* os)
{
    *os << run.name;
}

class PersonProgramWriteError : public PersonProgram,
                                public ::testing::WithParamInterface<FailedWrite> {};

// Standard output is not compared, since nothing can be read back from these two targets.
TEST_P(PersonProgramWriteError, ReportsTheReasonAndFails)
{
    const Outcome outcome = runPerson({.output = GetParam().output});

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, GetParam().diagnostic);
}

// The tail of each message is strerror's text for the errno of the failed write: ENOSPC from
// /dev/full, and EBADF when descriptor 1 does not exist.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PersonProgramWriteError,
    ::testing::Values(FailedWrite{"DeviceFull", Output::Full,
                                  "person: write error: No space left on device\n"},
                      FailedWrite{"StandardOutputClosed", Output::Closed,
                                  "person: write error: Bad file descriptor\n"}),
    [](const ::testing::TestParamInfo<FailedWrite>& test) { return std::string{test.param.name}; });

// The signal's default action ends the program inside its write, before it can reach the code that
// reports an error, so standard error stays empty.
TEST_F(PersonProgram, EndsThroughSigpipeWhenTheReaderHasGone)
{
    const Outcome outcome = runPerson({.output = Output::ReaderGone});

    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
}

} // namespace
