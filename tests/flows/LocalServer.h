#pragma once
// A veluna-server subprocess on an ephemeral loopback port with its own database (or one that it
// shares with other servers), and a copy of the packaged configs pointed at it.

#include <string>
#include <sys/types.h>

namespace flows {

class LocalServer {
public:
    // Starts the server with its database and uploads under `dir`; port() is 0 when it failed.
    explicit LocalServer(const std::string& dir);
    // Starts the server on the database `db` (a SQLite file or a postgresql:// URI) with its
    // uploads in `uploads`, a folder that other servers on that database may share.
    LocalServer(const std::string& db, const std::string& uploads);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return _port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
    const std::string& db() const { return _db; }
    // Copies configs/ into `target` with amf.xml and deployment.xml pointing at this server, or
    // at `via` (a relay in front of it) when given.
    void writeConfigs(const std::string& target, const std::string& via = "") const;
    // Holds the server still (SIGSTOP) or lets it go on: while held, connections are accepted
    // by the kernel but nothing is answered, as with a server that hangs.
    void pause() const;
    void resume() const;
    // Output of `veluna-server reports --db ...`, one JSON object a line.
    std::string reports() const;

private:
    pid_t _pid = -1;
    int _port = 0;
    std::string _db;
};

// How many lines of `reports` (as reports() gives them) are of that action, and of that
// descriptor when one is given.
int countReports(const std::string& reports, const std::string& action,
                 const std::string& descriptor = "");

} // namespace flows
