#pragma once
// Runs the veluna executable in a fresh temporary folder and reads back what it wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace flows {

struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

class FlowRun {
public:
    FlowRun();
    ~FlowRun();

    const std::filesystem::path& dir() const { return _dir; }
    std::string file(const std::string& name) const { return (_dir / name).string(); }
    void write(const std::string& name, const std::string& text) const;

    // Runs `prefix` (e.g. xvfb-run) + veluna + args, with the folder as working directory.
    RunResult run(const std::vector<std::string>& args,
                  const std::vector<std::string>& prefix = {}) const;
    // Headless run of a script on a device, with data in the folder.
    RunResult script(const std::string& device, const std::string& text,
                     const std::vector<std::string>& extra = {}) const;

    // The same run in the background, its output going to `log` in the folder: for a test that
    // ends the app itself at a point the script marks, as a user or the system would.
    pid_t startScript(const std::string& device, const std::string& text,
                      const std::vector<std::string>& extra = {},
                      const std::string& log = "run.log") const;
    // Waits up to `ms` of real time for a file in the folder to exist; false when it does not by
    // then or when the started run `pid` has ended without writing it.
    bool waitForFile(const std::string& name, pid_t pid, int ms) const;
    // Sends `signal` to a started run and reaps it. Returns the signal that ended it, 0 when it had
    // exited by itself, -1 when there was nothing to reap.
    static int stop(pid_t pid, int signal);

    nlohmann::json json(const std::string& name) const;
    // Width and height from a PNG file's header; {0, 0} when it is not one.
    std::pair<int, int> pngSize(const std::string& name) const;

private:
    std::filesystem::path _dir;
};

// The first node of a dump with that path; null when none.
const nlohmann::json* findPath(const nlohmann::json& node, const std::string& path);
// The first node named `name` in a dump, depth first.
const nlohmann::json* named(const nlohmann::json& node, const std::string& name);

} // namespace flows
