/*
 * Forks a server process, learns its port from the first line it prints, and ends it in the
 * destructor. That port feeds base() and through it the addresses in writeConfigs(), so a failed
 * start shows as port 0 and should be checked first. reports() starts a second process of the same
 * binary on the same database, and countReports() filters its text.
 */
#include "LocalServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace flows {

namespace fs = std::filesystem;

LocalServer::LocalServer(const std::string& dir)
    : LocalServer(dir + "/catalogue.sqlite", dir + "/uploads") {}

LocalServer::LocalServer(const std::string& db, const std::string& uploads) : _db(db) {
    int out[2];
    if (pipe(out) != 0) return;
    _pid = fork();
    // Only stdout goes into the pipe; the server's errors still appear with the test's own. If
    // exec fails, the exit closes the pipe and the parent reads end of file.
    if (_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(VELUNA_SERVER_BINARY, VELUNA_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db",
              _db.c_str(), "--uploads", uploads.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held this end open, a server that died before printing would leave the read
    // below waiting forever.
    close(out[1]);
    // The first line names the chosen port; seeding a new database takes a moment.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(listening 127\.0\.0\.1:(\d+))")))
        _port = std::stoi(m[1]);
}

void LocalServer::pause() const {
    if (_pid > 0) kill(_pid, SIGSTOP);
}

void LocalServer::resume() const {
    if (_pid > 0) kill(_pid, SIGCONT);
}

LocalServer::~LocalServer() {
    if (_pid > 0) {
        // A paused server would not act on SIGTERM until continued, so it is woken first.
        kill(_pid, SIGCONT);
        kill(_pid, SIGTERM);
        int status = 0;
        // Allows up to 100 * 20 ms, about two seconds, for an orderly end before SIGKILL. waitpid
        // gives 0 as long as the server runs.
        for (int i = 0; i < 100 && waitpid(_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
    }
}

void LocalServer::writeConfigs(const std::string& target, const std::string& via) const {
    // Must come before the two files below, as it would overwrite them with the packaged ones; it
    // also creates the folders they go into. Overwriting lets a test point the same target at
    // another server later.
    fs::copy(fs::path(VELUNA_SOURCE_DIR) / "configs", target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string b = via.empty() ? base() : via;
    std::ofstream(fs::path(target) / "Veluna/xml/amf.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
        << "  <amf attribute=\"AMFPHPGateway\" value=\"" << b << "/amfphp/gateway.php\"/>\n"
        << "  <amf attribute=\"KRAMF\" value=\"Veluna\"/>\n</config>\n";
    // The plain and the Development entries get the same address, so either choice leads to this
    // server or relay.
    std::ofstream(fs::path(target) / "deployment.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
        << "  <setting attribute=\"catalogueURL\" value=\"" << b << "\"/>\n"
        << "  <setting attribute=\"catalogueURLDevelopment\" value=\"" << b << "\"/>\n"
        << "  <setting attribute=\"apiURL\" value=\"" << b << "\"/>\n"
        << "  <setting attribute=\"apiURLDevelopment\" value=\"" << b << "\"/>\n"
        << "  <setting attribute=\"metricsURL\" value=\"" << b << "/kestrin/?\"/>\n"
        << "  <setting attribute=\"connectTimeoutMs\" value=\"5000\"/>\n"
        << "  <setting attribute=\"totalTimeoutMs\" value=\"10000\"/>\n</config>\n";
}

std::string LocalServer::reports() const {
    // The quotes keep the shell from interpreting characters such as & or ? in a database URI.
    std::string cmd = std::string(VELUNA_SERVER_BINARY) + " reports --db '" + _db + "'";
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return text;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    pclose(p);
    return text;
}

int countReports(const std::string& reports, const std::string& action,
                 const std::string& descriptor) {
    int n = 0;
    std::istringstream lines(reports);
    for (std::string line; std::getline(lines, line);) {
        // A line that is not JSON gives a discarded value instead of an exception, fails
        // is_object() and is not counted.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("action", "") == action &&
            (descriptor.empty() || j.value("actionDescriptor", "") == descriptor))
            ++n;
    }
    return n;
}

} // namespace flows
