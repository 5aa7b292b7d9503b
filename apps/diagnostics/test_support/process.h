#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

/// How a finished program ended and what it wrote.
struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit normally
    int signal = 0;
    long max_rss_kib = 0;  // the program's peak resident memory
    double cpu_seconds = 0;  // user and system time of the program and its threads
    std::string out, err;
};

struct RunOptions {
    bool merge_streams = false;  // standard error into `out` too, in the order written
    int uid = -1;                // run as this user and group ID (needs root)
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes: writes beyond fail as on a full disk
    long long process_limit = -1;    // RLIMIT_NPROC: with a uid other than root, threads cannot start
    long long memory_limit = -1;     // RLIMIT_AS in bytes
    int umask = -1;                  // the file-creation mask, when not -1
    // Beyond the slowest test's own limit: a child that has not ended by
    // then is killed (its `signal` then says SIGKILL). A guard against a
    // hang, never a measure of speed.
    std::chrono::milliseconds time_limit = std::chrono::minutes(15);
};

/// Runs a program to its end with exactly `env` as its environment,
/// capturing both output streams.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       RunOptions options = {});

/// Runs `work` in a forked child of this test, with the options' user and
/// limits, standard output and error captured: a test of code that must
/// run as another user or meet a full disk, without touching this process.
/// The child's exit status is what `work` returns (126 when it throws).
ProgramRun run_function(const RunOptions& options, const std::function<int()>& work);

/// The uid of "nobody" when the tests run as root (who may read anything),
/// otherwise -1: this user is ordinary already.
int ordinary_user_if_root();

/// A background process started from `program` under the given argv[0]; killed when released.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& argv);
    /// With exactly `env` as its environment and its output on /dev/null.
    BackgroundProcess(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& env);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    pid_t pid() const { return pid_; }
    /// Waits for the process to end: its wait status.
    int wait();
    /// Whether the process still runs (one that ended is reaped).
    bool running();

private:
    pid_t pid_ = -1;
};

/// Reads two descriptors until both end, appending what each gives to its
/// sink, and closes them; `after_read`, when given, runs after every read.
/// False when `limit` passed first.
bool drain_two(int first, std::string& first_sink, int second, std::string& second_sink,
               std::chrono::milliseconds limit, const std::function<void()>& after_read = nullptr);

/// Makes this process, while it lives, the reaper of every orphan among its
/// descendants (PR_SET_CHILD_SUBREAPER), so that a test can learn how a
/// process that a program's child started came to its end.
class OrphanReaper {
public:
    OrphanReaper();
    ~OrphanReaper();
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;
    /// Whether the descendant `pid` is gone within `limit`: reaped here once
    /// it is an orphan, or dead and left to its own parent. One still
    /// running then is killed, when it is this process's, so that no test
    /// leaves it behind.
    bool gone_within(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));
};

/// NUL-terminated pointers to `strings`, for execve; valid while they are.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

/// Copies `source` to `target` with mode 0755 (a program under another name).
void copy_program(const std::string& source, const std::string& target);

/// Waits until /proc/<pid>/stat shows the command name, so the process has exec'd.
bool wait_for_command_name(pid_t pid, const std::string& name);

}  // namespace testing_support
