// The whole program, run as a user runs it: a copy of the built binary in a
// temporary install directory, a temporary HOME, a clean environment.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http_server.h"
#include "process.h"
#include "temp_dir.h"

namespace {

using testing_support::ProgramRun;
using testing_support::TempDir;

class World {
public:
    World() {
        testing_support::make_dirs(install());
        testing_support::make_dirs(home());
        testing_support::make_dirs(bin());
        testing_support::copy_program(KESTROW_DIAGNOSTICS_BIN, program());
    }
    std::string install() const { return root_ / "install"; }
    std::string home() const { return root_ / "home"; }
    std::string bin() const { return root_ / "bin"; }
    std::string program() const { return install() + "/kestrow-diagnostics"; }
    std::string path(const std::string& relative) const { return root_ / relative; }

    /// A fake systemctl on the program's PATH, written in shell built-ins only.
    void systemctl(const std::string& script) const {
        testing_support::write_file(bin() + "/systemctl", "#!/bin/sh\n" + script);
        ::chmod((bin() + "/systemctl").c_str(), 0755);
    }

    ProgramRun run(std::vector<std::string> args = {}, std::vector<std::string> extra_env = {},
                   bool merge = false, const std::string& argv0 = std::string()) const {
        args.insert(args.begin(), argv0.empty() ? program() : argv0);
        std::vector<std::string> env = {"HOME=" + home(), "PATH=" + bin(), "LC_ALL=C"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return testing_support::run_program(args, env, merge);
    }

private:
    TempDir root_;
};

/// The check lines of a machine without the product.
std::string without_product_lines(const std::string& install) {
    std::string out = install + "/kestrow-diagnostics ... OK\n";
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        out += std::string("Checking binary ") + b + " ... FAIL\n Reason: Binary " + install + "/" + b + " not found!\n";
    out += "Checking process: kestrow-core ... FAIL\n Reason: Process kestrow-core not running\n";
    out += "Checking service \"kestrow.service\" ... FAIL\n Reason: Failed to load service info\n";
    out += "Ping kestrow-service ... FAIL\n Reason: Failed to ping kestrow-service http://127.0.0.1:24802/ping\n";
    return out;
}

bool product_port_taken() { return testing_support::loopback_port_accepts(24802); }

TEST(EndToEnd, MachineWithoutTheProduct) {
    if (product_port_taken()) GTEST_SKIP() << "something answers on 127.0.0.1:24802";
    World world;
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, without_product_lines(world.install()) + "Diagnostic finished\n");
    EXPECT_EQ(run.err, "");
}

TEST(EndToEnd, ArgumentsChangeNothing) {
    if (product_port_taken()) GTEST_SKIP() << "something answers on 127.0.0.1:24802";
    World world;
    const auto plain = world.run();
    const auto with_args = world.run({"--help", "-v", "report"});
    EXPECT_EQ(with_args.exit_code, 0);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.err, plain.err);
}

TEST(EndToEnd, StartedThroughALinkItLooksBesideTheRealFile) {
    World world;
    testing_support::make_dirs(world.path("elsewhere"));
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        testing_support::write_file(world.install() + "/" + b, "");
    const std::string link = world.path("elsewhere/kd");
    ASSERT_EQ(::symlink(world.program().c_str(), link.c_str()), 0);
    const auto run = world.run({}, {}, false, link);
    EXPECT_EQ(run.out.rfind(world.program() + " ... OK\n", 0), 0u) << run.out;
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        EXPECT_NE(run.out.find(std::string("Checking binary ") + b + " ... OK\n"), std::string::npos) << run.out;
}

TEST(EndToEnd, ServiceAnswersReachTheConsole) {
    World world;
    world.systemctl("printf 'LoadState=loaded\\nActiveState=active\\n'\n");
    EXPECT_NE(world.run().out.find("Checking service \"kestrow.service\" ... OK\n"), std::string::npos);
    world.systemctl("printf 'LoadState=loaded\\nActiveState=failed\\n'\n");
    EXPECT_NE(world.run().out.find("Checking service \"kestrow.service\" ... FAIL\n"
                                   " Reason: Service \"kestrow.service\" is not running\n"),
              std::string::npos);
}

TEST(EndToEnd, DebugRecordComesBeforeThePingLine) {
    if (product_port_taken()) GTEST_SKIP() << "something answers on 127.0.0.1:24802";
    World world;
    const auto quiet = world.run({}, {"SPDLOG_LEVEL=info"});
    EXPECT_EQ(quiet.err, "");

    const auto run = world.run({}, {"SPDLOG_LEVEL=kestrow_diagnostics=debug", "KESTROW_LOG_STYLE=never"}, true);
    const auto record = run.out.find("[kestrow_diagnostics::diagnostic::ping] [debug] error sending request for url "
                                     "(http://127.0.0.1:24802/ping): ");
    const auto line = run.out.find("Ping kestrow-service ... FAIL\n");
    ASSERT_NE(record, std::string::npos) << run.out;
    ASSERT_NE(line, std::string::npos) << run.out;
    EXPECT_LT(record, line);
    // The record is a line of its own: the ping label was not yet written when it was logged.
    const auto line_start = run.out.rfind('\n', record) + 1;
    EXPECT_EQ(run.out[line_start], '[') << run.out.substr(line_start, record - line_start);
}

TEST(EndToEnd, ColourFollowsTheStyleVariable) {
    if (product_port_taken()) GTEST_SKIP() << "something answers on 127.0.0.1:24802";
    World world;
    const auto coloured = world.run({}, {"SPDLOG_LEVEL=debug", "KESTROW_LOG_STYLE=always", "NO_COLOR=1"});
    EXPECT_NE(coloured.err.find("\x1b["), std::string::npos) << coloured.err;
    const auto plain = world.run({}, {"SPDLOG_LEVEL=debug", "NO_COLOR=1"});
    EXPECT_NE(plain.err.find("[debug]"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("\x1b["), std::string::npos) << plain.err;
}

}  // namespace
