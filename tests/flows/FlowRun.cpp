/*
 * Runs the app under test either to its end through a shell, with run() and script(), or in the
 * background by fork and exec, with startScript(). Everything goes through one folder, `_dir`,
 * made by the constructor and deleted by the destructor, so runs of one object see each other's
 * files. A background run is started, awaited with waitForFile() and ended with stop(), which also
 * reaps it. What a run wrote is then parsed and searched by the readers at the end.
 */
#include "FlowRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace flows {

namespace fs = std::filesystem;

namespace {
// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
} // namespace

FlowRun::FlowRun() {
    std::random_device rd;
    // Process id and random number together keep test processes running at the same time out of
    // each other's folders.
    _dir = fs::temp_directory_path() /
           ("veluna-flow-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(_dir);
}

FlowRun::~FlowRun() {
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(_dir, ec);
}

void FlowRun::write(const std::string& name, const std::string& text) const {
    std::ofstream(_dir / name) << text;
}

RunResult FlowRun::run(const std::vector<std::string>& args,
                       const std::vector<std::string>& prefix) const {
    // Test-side only: the arguments are the test's own, quoted one by one.
    std::string cmd = "cd " + quote(_dir.string()) + " && ";
    for (const auto& p : prefix) cmd += quote(p) + " ";
    cmd += quote(VELUNA_BINARY);
    for (const auto& a : args) cmd += " " + quote(a);
    // Binds to the app's command alone, not to the cd before it.
    cmd += " 2>&1";
    RunResult r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    int status = pclose(pipe);
    // -1 therefore means that the shell did not exit normally, or, from the default above, that it
    // never started.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

RunResult FlowRun::script(const std::string& device, const std::string& text,
                          const std::vector<std::string>& extra) const {
    write("run.script", text);
    std::vector<std::string> args = {"--headless", "--device", device,      "--data-dir",
                                     file("data"), "--script", "run.script"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

pid_t FlowRun::startScript(const std::string& device, const std::string& text,
                           const std::vector<std::string>& extra, const std::string& log) const {
    write("run.script", text);
    std::vector<std::string> args = {VELUNA_BINARY, "--headless", "--device", device,
                                     "--data-dir",  file("data"), "--script", "run.script"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change or go away before
    // execv. All of it is built before the fork, leaving the child little more than system calls.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = file(log);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(_dir.c_str()) != 0) _exit(127);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execv(VELUNA_BINARY, argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. stop()
        // reports such a child as 0, like any normal exit.
        _exit(127);
    }
    return pid;
}

bool FlowRun::waitForFile(const std::string& name, pid_t pid, int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::error_code ec;
    while (!fs::exists(_dir / name, ec)) {
        // Ended already? Asked without reaping, so that stop() still sees how it ended.
        siginfo_t info{};
        // With WNOHANG the call also succeeds while the child runs, leaving si_pid at 0, hence the
        // second test. The file is looked for once more because it may have appeared between the
        // loop's check and the exit.
        if (pid > 0 && waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return fs::exists(_dir / name, ec);
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int FlowRun::stop(pid_t pid, int signal) {
    // A failed fork gives -1, and kill() would take that as every process it may signal.
    if (pid <= 0) return -1;
    kill(pid, signal);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

nlohmann::json FlowRun::json(const std::string& name) const {
    std::ifstream in(_dir / name);
    if (!in) return nullptr;
    // Exceptions are off: malformed text gives a discarded value, which findPath() and named()
    // treat as no match.
    return nlohmann::json::parse(in, nullptr, false);
}

std::pair<int, int> FlowRun::pngSize(const std::string& name) const {
    std::ifstream in(_dir / name, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {0, 0};
    if (h[0] != 0x89 || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int at) {
        // PNG stores sizes with the high byte first: 00 00 02 D0 is 2 * 256 + 208 = 720.
        return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3];
    };
    return {be(16), be(20)};
}

// The result points into `node`, so the parsed document must outlive it.
const nlohmann::json* findPath(const nlohmann::json& node, const std::string& path) {
    if (!node.is_object()) return nullptr;
    if (node.value("path", "") == path) return &node;
    if (node.contains("children")) {
        for (const auto& c : node["children"]) {
            if (const auto* hit = findPath(c, path)) return hit;
        }
    }
    return nullptr;
}

const nlohmann::json* named(const nlohmann::json& node, const std::string& name) {
    if (!node.is_object()) return nullptr;
    if (node.value("name", "") == name) return &node;
    if (node.contains("children"))
        for (const auto& c : node["children"])
            if (const auto* hit = named(c, name)) return hit;
    return nullptr;
}

} // namespace flows
