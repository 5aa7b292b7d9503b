// summary.json from whole runs: its checks and entries say what standard
// output says, in every situation support meets, and it names the holder
// of the service's port and never a proxy's password.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bounded_text.h"
#include "checks/settings/templates.h"
#include "http_server.h"
#include "process.h"
#include "skip.h"
#include "temp_dir.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using nlohmann::json;
using testing_support::World;

/// A machine where every check passes but the ping, which the situation serves.
void install_product(const World& world) {
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        testing_support::write_file(world.install() + "/" + b, std::string("program ") + b + "\n");
    world.systemctl("printf 'LoadState=loaded\\nActiveState=active\\n'\n");
    testing_support::write_file(world.config_dir() + "/db.json", diagnostic::DB_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/local.json", diagnostic::LOCAL_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/kestrow.conf", "mode=desktop\n");
    testing_support::write_file(world.log_dir() + "/kestrow.log", "2026-12-16 10:00:00 [INFO] core: started\n");
    testing_support::write_file(world.bin() + "/journalctl", "#!/bin/sh\nprintf 'kestrow-service[812]: started\\n'\n");
    ::chmod((world.bin() + "/journalctl").c_str(), 0755);
    world.documents();
}

json summary_of(const World& world) {
    const auto entries = testing_support::read_zip(world.archive());
    EXPECT_FALSE(entries.empty());
    if (entries.empty() || entries.back().name != "summary.json") {
        ADD_FAILURE() << "the last entry is not summary.json";
        return json::object();
    }
    return json::parse(testing_support::entry_data(world.archive(), "summary.json"));
}

/// Where the schema lies, beside this source in the clone.
std::string schema_path() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/apps/diagnostics/tests/")) + "/docs/summary.schema.json";
}

/// Validates a summary.json text against docs/summary.schema.json with
/// python3-jsonschema: empty when it holds, else the first faults; none
/// when the validator is not installed.
std::optional<std::string> schema_faults(const std::string& text) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "summary.json", text);
    const auto run = testing_support::run_program(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "try:\n    import jsonschema\nexcept ImportError:\n    sys.exit(3)\n"
         "schema = json.load(open(sys.argv[1]))\n"
         "jsonschema.Draft202012Validator.check_schema(schema)\n"
         "faults = [f'{list(e.path)}: {e.message}' for e in jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2])))]\n"
         "sys.stdout.write('\\n'.join(faults[:5]))\n",
         schema_path(), dir / "summary.json"},
        {"PATH=/usr/bin:/bin"});
    if (run.exit_code == 3) return std::nullopt;
    return testing_support::excerpt(run.out + run.err);
}

/// The check lines of standard output, as (label, passed), in order.
std::vector<std::pair<std::string, bool>> check_lines(const std::string& out) {
    std::vector<std::pair<std::string, bool>> lines;
    for (std::size_t at = 0; at < out.size();) {
        auto end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        for (const auto& [verdict, passed] : {std::pair<std::string, bool>{" ... OK", true}, {" ... FAIL", false}})
            if (line.size() > verdict.size() && line.compare(line.size() - verdict.size(), verdict.size(), verdict) == 0)
                lines.emplace_back(line.substr(0, line.size() - verdict.size()), passed);
    }
    return lines;
}

/// An entry's fate as standard output tells it, from the lines that name its source.
std::string fate_on_stdout(const std::string& out, const std::string& source) {
    if (out.find("File " + source + " doesn't exist\n") != std::string::npos) return "missing";
    if (out.find("Can't read file " + source + "\n") != std::string::npos) return "empty";
    if (out.find("Can't open file: " + source + " due ") != std::string::npos) return "empty";
    if (out.find("Can't write file " + source + "\n") != std::string::npos) return "empty";
    return "whole";
}

struct Situation {
    const char* name;
    std::function<void(World&)> prepare;  // after install_product
    int ping_status;  // what the service on 24802 answers; 0: nothing listens
    std::vector<std::string> env;
    const char* ping_cause;  // null: passed
    std::map<std::string, std::string> fates;  // entry -> "fate/reason", where not whole
};

// Each situation's summary.json against its standard output: the ten
// labels and verdicts, the causes, every entry's fate, and the port's holder.
TEST(ReportSummary, SituationsAgreeWithStandardOutput) {
    const int proxy_port = testing_support::free_loopback_port();
    testing_support::HttpServer proxy(
        [](const testing_support::HttpRequest&) { return testing_support::http_reply(503, "Service Unavailable"); },
        proxy_port);
    const bool root = ::geteuid() == 0;
    const Situation situations[] = {
        {"healthy", [](World&) {}, 200, {}, nullptr, {}},
        {"refused", [](World&) {}, 0, {}, "refused", {}},
        {"404", [](World&) {}, 404, {}, "http-status", {}},
        {"proxy", [](World&) {}, 200, {"http_proxy=http://127.0.0.1:" + std::to_string(proxy_port)}, "proxy", {}},
        {"unreadable log",
         [root](World& world) {
             testing_support::write_file(world.log_dir() + "/secret.log", "secret\n");
             if (root) world.give_home_to(61234);
             ::chown((world.log_dir() + "/secret.log").c_str(), 0, 0);
             ::chmod((world.log_dir() + "/secret.log").c_str(), 0);
         },
         200, {}, nullptr, {{"logs/secret.log", "empty/permission-denied"}}},
        {"subdirectory",
         [](World& world) {
             testing_support::make_dirs(world.log_dir() + "/old");
             // Past a block: streamed, not queued, its size counted all the same.
             testing_support::write_file(world.log_dir() + "/big.log", std::string(3u << 20, 'b'));
         },
         200, {}, nullptr, {{"logs/old", "empty/not-a-file"}}},
        {"no kestrow.conf", [](World& world) { ::unlink((world.config_dir() + "/kestrow.conf").c_str()); }, 200, {},
         nullptr, {{"kestrow.conf", "missing/not-found"}}},
    };
    for (const auto& s : situations) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<testing_support::HttpServer> service;
        if (s.ping_status != 0) {
            try {
                const int status = s.ping_status;
                service = std::make_unique<testing_support::HttpServer>(
                    [status](const testing_support::HttpRequest&) { return testing_support::http_reply(status, "X"); },
                    24802);
            } catch (const std::exception&) {
                KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
            }
        } else if (testing_support::loopback_port_in_use(24802)) {
            KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
        }
        World world;
        install_product(world);
        testing_support::copy_program("/bin/sleep", world.path("kestrow-core"));
        testing_support::BackgroundProcess core(world.path("kestrow-core"), {"kestrow-core", "60"});
        ASSERT_TRUE(testing_support::wait_for_command_name(core.pid(), "kestrow-core"));
        s.prepare(world);
        testing_support::RunOptions options;
        if (root && std::string(s.name) == "unreadable log") options.uid = 61234;
        const auto run = world.run({}, s.env, options);
        ASSERT_EQ(run.exit_code, 0) << testing_support::excerpt(run.err);
        EXPECT_EQ(run.out.find("summary"), std::string::npos);
        const json summary = summary_of(world);
        ASSERT_TRUE(summary.contains("checks"));
        if (const auto faults = schema_faults(summary.dump())) {
            EXPECT_EQ(*faults, "");
        }

        const auto lines = check_lines(run.out);
        ASSERT_EQ(summary["checks"].size(), 10u);
        ASSERT_EQ(lines.size(), 10u) << testing_support::excerpt(run.out);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& check = summary["checks"][i];
            EXPECT_EQ(check["label"], lines[i].first) << i;
            EXPECT_EQ(check["passed"], lines[i].second) << i;
            EXPECT_EQ(check["cause"].is_null(), lines[i].second) << i;
        }
        const auto& ping = summary["checks"][7];
        if (s.ping_cause) {
            EXPECT_EQ(ping["cause"], s.ping_cause);
        } else {
            EXPECT_TRUE(ping["cause"].is_null()) << ping.dump();
        }
        if (std::string(s.name) == "404") {
            EXPECT_EQ(ping["status"], 404);
        }
        if (std::string(s.name) == "proxy") {
            EXPECT_EQ(ping["status"], 503);
            EXPECT_EQ(ping["proxy"], "127.0.0.1:" + std::to_string(proxy_port));
            EXPECT_EQ(summary["facts"]["proxy"]["address"], "127.0.0.1:" + std::to_string(proxy_port));
            EXPECT_EQ(summary["facts"]["proxy"]["exempts_loopback"], false);
        } else {
            EXPECT_TRUE(summary["facts"]["proxy"].is_null());
        }

        // Every entry but the summary itself, in archive order, with a fate that standard output agrees with.
        const auto entries = testing_support::read_zip(world.archive());
        std::vector<std::string> listed;
        for (const auto& e : summary["entries"]) listed.push_back(e["name"]);
        std::vector<std::string> archived;
        for (const auto& e : entries)
            if (e.name != "logs/" && e.name != "summary.json") archived.push_back(e.name);
        std::vector<std::string> present;
        for (const auto& e : summary["entries"])
            if (e["fate"] != "missing") present.push_back(e["name"]);
        EXPECT_EQ(present, archived);
        for (const auto& e : summary["entries"]) {
            const std::string name = e["name"];
            const std::string verdict = std::string(e["fate"]) + "/" + (e["reason"].is_null() ? "null" : std::string(e["reason"]));
            const auto wanted = s.fates.find(name);
            EXPECT_EQ(verdict, wanted == s.fates.end() ? "whole/null" : wanted->second) << name;
            const std::string source = name.rfind("logs/", 0) == 0 ? world.log_dir() + name.substr(4)
                                                                    : world.config_dir() + "/" + name;
            if (name != "diagnostic.txt" && name != "system.txt" && name != "journal.txt") {
                EXPECT_EQ(fate_on_stdout(run.out, source), e["fate"]) << name;
            }
            for (const auto& a : entries) {
                if (a.name == name && e["fate"] == "whole") {
                    EXPECT_EQ(e["bytes"], a.size) << name;
                }
            }
        }

        // The service's port is held by this test's own server, which /proc names.
        const auto& port = summary["facts"]["port_24802"];
        if (service && options.uid != -1) {
            // Another account's process: its descriptors are not shown to the run.
            EXPECT_EQ(port, json({{"pid", nullptr}, {"name", nullptr}}));
        } else if (service) {
            ASSERT_TRUE(port.is_object()) << port.dump();
            EXPECT_EQ(port["pid"], ::getpid());
            std::ifstream comm("/proc/self/comm");
            std::string name;
            std::getline(comm, name);
            EXPECT_EQ(port["name"], name);
        } else {
            EXPECT_TRUE(port.is_null()) << port.dump();
        }
        ASSERT_EQ(summary["facts"]["programs"].size(), 4u);
        EXPECT_EQ(summary["facts"]["programs"]["kestrow"]["size"], std::string("program kestrow\n").size());
        EXPECT_EQ(summary["facts"]["journal_read_as_root"], false);
    }
}

// A proxy's password, and its user name, are in no entry of the report.
TEST(ReportSummary, ProxyPasswordIsInNoEntry) {
    const int proxy_port = testing_support::free_loopback_port();
    testing_support::HttpServer proxy(
        [](const testing_support::HttpRequest&) { return testing_support::http_reply(407, "Proxy Authentication Required"); },
        proxy_port);
    World world;
    install_product(world);
    const auto run = world.run({}, {"http_proxy=http://ana-proxy-user:Pw-n0t-to-leak@127.0.0.1:" + std::to_string(proxy_port)});
    ASSERT_EQ(run.exit_code, 0) << testing_support::excerpt(run.err);
    const auto entries = testing_support::read_zip(world.archive());
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
        const std::string data = testing_support::entry_data(world.archive(), e.name);
        EXPECT_EQ(data.find("Pw-n0t-to-leak"), std::string::npos) << e.name;
        EXPECT_EQ(data.find("ana-proxy-user"), std::string::npos) << e.name;
    }
    EXPECT_EQ(run.out.find("Pw-n0t-to-leak"), std::string::npos);
    const json summary = summary_of(world);
    EXPECT_EQ(summary["facts"]["proxy"]["address"], "127.0.0.1:" + std::to_string(proxy_port));
}

// Under sudo the journal asked for is root's: system.txt and summary.json
// say so, and a run without sudo does not.
TEST(ReportSummary, UnderSudoTheJournalIsRoots) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run as root");
    World world;
    world.documents();
    for (const bool sudo : {false, true}) {
        const auto run = world.run({}, sudo ? std::vector<std::string>{"SUDO_UID=1000", "SUDO_USER=ana"}
                                            : std::vector<std::string>{});
        ASSERT_EQ(run.exit_code, 0) << testing_support::excerpt(run.err);
        EXPECT_EQ(summary_of(world)["facts"]["journal_read_as_root"], sudo);
        const std::string facts = testing_support::entry_data(world.archive(), "system.txt");
        EXPECT_EQ(facts.find("\njournal: read as root") != std::string::npos, sudo) << testing_support::excerpt(facts);
    }
}

// A run where most checks fail, its summary.json held to the schema that
// docs/ gives support's scripts.
TEST(ReportSummary, WrittenSummaryHoldsToTheSchema) {
    World world;
    world.documents();
    testing_support::make_dirs(world.log_dir() + "/old");
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << testing_support::excerpt(run.err);
    const auto faults = schema_faults(testing_support::entry_data(world.archive(), "summary.json"));
    if (!faults) KESTROW_SKIP("python3-jsonschema is not installed (scripts/setup.sh --test installs it)");
    EXPECT_EQ(*faults, "");
    // A schema that holds anything proves nothing: one that it must refuse.
    json broken = summary_of(world);
    broken["checks"][1]["cause"] = nullptr;
    broken["entries"][0]["fate"] = "partial";
    const auto refused = schema_faults(broken.dump());
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("['checks', 1, 'cause']"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("['entries', 0, 'fate']"), std::string::npos) << *refused;
}

}  // namespace
