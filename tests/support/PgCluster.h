#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "support/TempDir.h"

// Programs built without the ctest cluster start their own on first use.
#ifndef VELUNA_PG_CLUSTER_DIR
#define VELUNA_PG_CLUSTER_DIR ""
#endif

namespace veluna::test {

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command; its standard output, and whether it exited with 0.
inline bool runCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output.append(buf, n);
    }
    return pclose(pipe) == 0;
}

// The throwaway PostgreSQL cluster of the server tests. Under ctest one cluster serves the whole
// run (started by a set-up test into VELUNA_PG_CLUSTER_DIR); a test program run by hand starts
// its own on first use and removes it at exit. Each test takes a database of its own.
class PgCluster {
public:
    static PgCluster& shared() {
        static PgCluster cluster(VELUNA_PG_CLUSTER_DIR);
        return cluster;
    }

    // A cluster of the caller's own (for tests that stop and start it), removed with the object.
    PgCluster() : _own(std::make_unique<TempDir>()) { start(_own->path()); }
    ~PgCluster() {
        if (_own || _startedHere) {
            std::string out;
            runCommand(script() + " destroy " + shellQuote(_dir) + " 2>&1", out);
        }
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool available() const { return !_uri.empty(); }
    const std::string& error() const { return _error; }

    // A new, empty database; its URI. Empty when the cluster is not there.
    std::string freshDatabase() {
        if (!available()) {
            return "";
        }
        static std::atomic<int> counter{0};
        std::string name =
            "t" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
        PGconn* c = PQconnectdb(_uri.c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok) {
                ADD_FAILURE() << PQerrorMessage(c);
            }
            PQclear(r);
        } else {
            ADD_FAILURE() << PQerrorMessage(c);
        }
        PQfinish(c);
        return ok ? _uri.substr(0, _uri.rfind('/') + 1) + name : "";
    }

    // Stops the cluster (as a crash would with `immediate`) and starts it again.
    bool stop(bool immediate) {
        std::string out;
        return runCommand(script() + " stop " + shellQuote(_dir) +
                              (immediate ? " --immediate" : "") + " 2>&1",
                          out);
    }
    // Stops every process of the cluster in its tracks (a database that hangs), or lets them run
    // on.
    bool freeze(bool frozen) {
        std::string out;
        return runCommand(script() + (frozen ? " freeze " : " thaw ") + shellQuote(_dir) + " 2>&1",
                          out);
    }
    // On failure error() says why.
    bool restart() {
        std::string out;
        bool ok = runCommand(script() + " restart " + shellQuote(_dir) + " 2>&1", out);
        if (!ok) {
            _error = out;
        }
        return ok;
    }

    // Skips the test, or fails it under CI=true, when there is no cluster.
    static bool missing(PgCluster& cluster) {
        if (cluster.available()) {
            return false;
        }
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            // Fatal, so that the test body does not run after its set-up.
            GTEST_MESSAGE_("PostgreSQL did not start", ::testing::TestPartResult::kFatalFailure)
                << cluster.error();
        }
        return true;
    }

private:
    explicit PgCluster(const std::string& dir) {
        std::ifstream in(dir + "/uri");
        if (std::getline(in, _uri) && !_uri.empty()) {
            _dir = dir;
            return;
        }
        _uri.clear();
        std::ifstream why(dir + "/error");
        if (why) {
            std::getline(why, _error, '\0');
            return;
        }
        // Not under ctest: a cluster for this program alone.
        _own = std::make_unique<TempDir>();
        start(_own->path());
    }

    static std::string script() { return shellQuote(VELUNA_SOURCE_DIR "/scripts/pg-cluster"); }

    void start(const std::string& dir) {
        _dir = dir;
        _startedHere = true;
        std::string out;
        if (!runCommand(script() + " start " + shellQuote(dir) + " --fast 2>&1", out)) {
            _error = out;
            return;
        }
        std::ifstream in(dir + "/uri");
        std::getline(in, _uri);
        if (_uri.empty()) {
            _error = "no URI: " + out;
        }
    }

    std::unique_ptr<TempDir> _own;
    std::string _dir;
    std::string _uri;
    std::string _error;
    bool _startedHere = false;
};

} // namespace veluna::test
