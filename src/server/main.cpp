// veluna-server: the catalogue web server, the API server and the metrics server of the app.
//
//   veluna-server [serve] [--listen HOST:PORT] [--catalog-listen HOST:PORT] [--api-listen
//   HOST:PORT]
//                 [--metrics-listen HOST:PORT] [--db FILE] [--uploads DIR] [--public-url URL]
//                 [--metrics-secret-file FILE] [--max-upload-bytes N] [--threads N]
//                 [--max-unverified-reports N] [--max-client-connections N]
//                 [--metrics-per-second N] [--db-timeout-ms N] [--max-verified-reports N]
//   veluna-server reports --db FILE
//   veluna-server import --db FILE CATALOG.csv
//
// --db is a SQLite file or a postgresql:// URI; several instances may serve one PostgreSQL
// database and one uploads folder.
//
// The metrics shared secret is read from --metrics-secret-file or the environment variable
// VELUNA_METRICS_SECRET (never from the command line, where other users could read it); it is
// empty by default, as the shipped app signs.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "server/CatalogStore.h"
#include "server/VelunaServer.h"
#include "tools/seedcatalog/CatalogCsv.h"
#include "tools/seedcatalog/SeedCatalog.h"

namespace {

using namespace veluna;
using namespace veluna::server;

int usage() {
    std::cerr << "usage: veluna-server [serve] [--listen HOST:PORT] [--catalog-listen HOST:PORT]\n"
                 "                     [--api-listen HOST:PORT] [--metrics-listen HOST:PORT]\n"
                 "                     [--db FILE|postgresql://URI] [--uploads DIR]\n"
                 "                     [--public-url URL]\n"
                 "                     [--metrics-secret-file FILE] [--max-upload-bytes N]\n"
                 "                     [--threads N] [--max-unverified-reports N]\n"
                 "                     [--max-client-connections N] [--metrics-per-second N]\n"
                 "                     [--db-timeout-ms N] [--max-verified-reports N]\n"
                 "       veluna-server reports --db FILE\n"
                 "       veluna-server import --db FILE CATALOG.csv\n";
    return 2;
}

bool readSecretFile(const std::string& path, std::string& secret) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::getline(in, secret);
    while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
    return true;
}

int reports(const std::string& db) {
    Expected<std::unique_ptr<Store>> store = openStore(db);
    if (!store) {
        std::cerr << "veluna-server: " << store.error() << "\n";
        return 1;
    }
    for (const StoredReport& r : (*store)->reports()) {
        nlohmann::json j;
        j["id"] = r.id;
        j["receivedAt"] = r.receivedAt;
        for (std::size_t i = 0; i < MetricsReport::COUNT; ++i) {
            const auto& v = r.report.values[i];
            j[MetricsReport::NAMES[i]] = v ? nlohmann::json(*v) : nlohmann::json(nullptr);
        }
        j["api_sig"] = r.report.apiSig ? nlohmann::json(*r.report.apiSig) : nlohmann::json(nullptr);
        j["verified"] = r.report.verified;
        // Replace invalid UTF-8 rather than fail: report values are whatever clients sent.
        std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    return std::cout ? 0 : 1;
}

int import(const std::string& db, const std::string& csv) {
    std::ifstream in(csv, std::ios::binary);
    if (!in) {
        std::cerr << "veluna-server: cannot read " << csv << "\n";
        return 1;
    }
    std::vector<catalog::CatalogShade> shades;
    std::string error;
    if (!catalog::CatalogCsv::read(in, shades, error)) {
        std::cerr << "veluna-server: " << csv << ": " << error << "\n";
        return 1;
    }
    if (shades.empty()) {
        std::cerr << "veluna-server: " << csv << " has no shades; nothing imported\n";
        return 1;
    }
    Expected<std::unique_ptr<Store>> store = openStore(db);
    if (!store) {
        std::cerr << "veluna-server: " << store.error() << "\n";
        return 1;
    }
    // A new database also gets the seed's featured collections and share texts. Running
    // instances see the new catalogue version and reload.
    Expected<void> written;
    if ((*store)->catalogueEmpty())
        written = (*store)->seedIfEmpty(catalog::SeedCatalog::generate());
    if (written) written = (*store)->replaceShades(shades);
    if (!written) {
        std::cerr << "veluna-server: import failed, the catalogue is unchanged: " << written.error()
                  << "\n";
        return 1;
    }
    std::cout << "imported " << shades.size() << " shades\n";
    return 0;
}

int serve(ServerOptions options) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the worker threads inherit the mask
    std::signal(SIGPIPE, SIG_IGN);

    VelunaServer server(std::move(options));
    if (Expected<void> opened = server.open(); !opened) {
        std::cerr << "veluna-server: " << opened.error() << "\n";
        return 1;
    }
    server.start();
    for (const auto& l : server.listeners()) {
        std::cout << "listening " << l.host << ":" << l.port << " "
                  << VelunaServer::serviceNames(l.services) << std::endl;
    }
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    return 0;
}

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command = "serve";
    if (!args.empty() && args[0].rfind("--", 0) != 0) {
        command = args[0];
        args.erase(args.begin());
    }
    ServerOptions options;
    if (const char* env = std::getenv("VELUNA_METRICS_SECRET")) options.metricsSecret = env;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string number;
        bool ok = true;
        if (a == "--listen") {
            ok = value(options.listen);
        } else if (a == "--catalog-listen") {
            ok = value(options.catalogListen);
        } else if (a == "--api-listen") {
            ok = value(options.apiListen);
        } else if (a == "--metrics-listen") {
            ok = value(options.metricsListen);
        } else if (a == "--db") {
            ok = value(options.dbPath);
        } else if (a == "--uploads") {
            ok = value(options.uploadsDir);
        } else if (a == "--public-url") {
            ok = value(options.publicUrl);
        } else if (a == "--metrics-secret-file") {
            std::string path;
            ok = value(path);
            if (ok && !readSecretFile(path, options.metricsSecret)) {
                std::cerr << "veluna-server: cannot read the secret file " << path << "\n";
                return 1;
            }
        } else if (a == "--metrics-per-second") {
            ok = value(number);
            char* end = nullptr;
            double n = ok ? std::strtod(number.c_str(), &end) : -1;
            ok = ok && end != nullptr && *end == '\0' && n > 0 && n <= 1e6;
            options.metricsPerSecond = n;
            options.metricsBurst = std::max(options.metricsBurst, n * 5);
        } else if (a == "--max-unverified-reports" || a == "--max-verified-reports") {
            ok = value(number);
            char* end = nullptr;
            long long n = ok ? std::strtoll(number.c_str(), &end, 10) : -1;
            ok = ok && end != nullptr && *end == '\0' && n >= 0;
            (a == "--max-verified-reports" ? options.maxVerifiedReports
                                           : options.maxUnverifiedReports) =
                static_cast<std::size_t>(std::max(n, 0LL));
        } else if (a == "--max-upload-bytes" || a == "--threads" ||
                   a == "--max-client-connections" || a == "--db-timeout-ms") {
            ok = value(number);
            char* end = nullptr;
            long long n = ok ? std::strtoll(number.c_str(), &end, 10) : 0;
            ok = ok && end != nullptr && *end == '\0' && n > 0 && n <= (1LL << 30);
            if (a == "--threads") options.threads = static_cast<int>(std::min(n, 256LL));
            else if (a == "--max-client-connections")
                options.maxClientConnections = static_cast<int>(std::min(n, 100000LL));
            else if (a == "--db-timeout-ms")
                options.dbTimeoutMs = static_cast<long>(std::min(n, 3600000LL));
            else options.maxUploadBytes = static_cast<std::size_t>(n);
        } else if (a.rfind("--", 0) == 0) {
            ok = false;
        } else {
            positional.push_back(a);
        }
        if (!ok) return usage();
    }
    if (command == "serve" && positional.empty()) return serve(std::move(options));
    if (command == "reports" && positional.empty()) return reports(options.dbPath);
    if (command == "import" && positional.size() == 1) return import(options.dbPath, positional[0]);
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    // What the calls above do not report themselves (no memory, no thread to start) ends the
    // program with a message and a failure status instead of an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "veluna-server: " << e.what() << "\n";
        return 1;
    }
}
