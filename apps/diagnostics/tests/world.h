#pragma once
// A machine for whole-program runs: a copy of the built binary in a
// temporary install directory, a temporary HOME and a clean environment.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace testing_support {

/// The hidden siblings in `directory` that a run writes before renaming
/// them into place.
inline std::set<std::string> pending_files(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(".kestrow-diagnostic.zip.", 0) == 0) names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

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
    /// Lets another user reach the program (the temporary root is private).
    void share_with_everyone() const {
        ::chmod(root_.path().c_str(), 0755);
        ::chmod(install().c_str(), 0755);
        ::chmod(bin().c_str(), 0755);
    }

    /// Hands HOME and all in it to `uid` (as user and group), and lets that user reach the program.
    void give_home_to(int uid) const {
        share_with_everyone();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
            ::lchown(entry.path().c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid));
        ::chown(home().c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid));
    }

    /// A user-directories file naming HOME/<relative> as Documents; the
    /// directory itself is made unless `make` is false. Gives its path.
    std::string documents(const std::string& relative = "Documents", bool make = true) const {
        write_file(home() + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/" + relative + "\"\n");
        if (make) make_dirs(home() + "/" + relative);
        return home() + "/" + relative;
    }
    std::string archive() const { return home() + "/Documents/kestrow-diagnostic.zip"; }
    std::string log_dir() const { return home() + "/.local/state/Kestrow"; }
    std::string config_dir() const { return home() + "/.config/Kestrow"; }

    /// A fake systemctl on the program's PATH, written in shell built-ins only.
    void systemctl(const std::string& script) const {
        testing_support::write_file(bin() + "/systemctl", "#!/bin/sh\n" + script);
        ::chmod((bin() + "/systemctl").c_str(), 0755);
    }

    ProgramRun run(std::vector<std::string> args = {}, std::vector<std::string> extra_env = {},
                   testing_support::RunOptions options = {}, const std::string& argv0 = std::string()) const {
        args.insert(args.begin(), argv0.empty() ? program() : argv0);
        std::vector<std::string> env = environment();
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return testing_support::run_program(args, env, options);
    }

    /// The clean environment that runs get.
    std::vector<std::string> environment() const { return {"HOME=" + home(), "PATH=" + bin(), "LC_ALL=C"}; }

    /// Runs a shell command line with the program's environment; "$0" in it is the program.
    ProgramRun shell(const std::string& command_line, testing_support::RunOptions options = {}) const {
        return testing_support::run_program({"/bin/sh", "-c", command_line, program()}, environment(), options);
    }

private:
    TempDir root_;
};

}  // namespace testing_support
