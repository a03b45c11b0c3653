// veluna-server as a program: the listening line, serving, reports and import.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "server/CatalogStore.h"
#include "support/ServerTestSupport.h"
#include "support/TempDir.h"
#include "tools/seedcatalog/CatalogCsv.h"

using namespace veluna;

namespace {

// The programs are built next to the test executable.
std::string program(const std::string& name) {
    // The link /proc/self/exe gives the running test's own path, so the lookup does not depend on
    // the working directory.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command to its end and collects stdout and stderr together. The result is the exit
// status, or -1 if the command could not be started or was ended by a signal. Earlier text in
// output is dropped, so each check sees the last run alone.
int run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buf[4096];
    std::size_t n;
    // The pipe is drained before pclose, so a command with much output is not cut off.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output.append(buf, n);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server process; its first stdout line is read to learn the port.
class ServerProcess {
public:
    // Starts the program and blocks until it prints a line or closes its stdout, so once this
    // returns the port is known or firstLine is empty.
    explicit ServerProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        _pid = fork();
        if (_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            std::string exe = program("veluna-server");
            argv.push_back(exe.data());
            // execv wants writable char pointers, so the arguments are copied. The copies and exe
            // must stay alive until the call, since argv only points into them.
            std::vector<std::string> copy = args;
            for (auto& a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            // Reached only when execv fails. The status 127 is the shell's own for a command not
            // found, and _exit keeps the child out of the parent's test run and cleanup.
            _exit(127);
        }
        // With this write end left open, fgets would never see the end of the stream if the child
        // died without printing.
        close(fds[1]);
        // The stream stays open until the destructor, because a server writing to a pipe with no
        // reader would be stopped by SIGPIPE.
        _out = fdopen(fds[0], "r");
        char line[256];
        if (_out && fgets(line, sizeof line, _out)) {
            firstLine = line;
        }
    }
    ~ServerProcess() {
        // The check matters: kill with -1 addresses every process the user may signal. The value
        // is -1 before a successful fork and after killHard() or terminate().
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_out) {
            fclose(_out);
        }
    }
    // Kills the process without warning, as a crash or a power cut would.
    void killHard() {
        // Needs a running child, so call either this or terminate(), and only once.
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        // The child has been reaped and its number may be reused, so the destructor must not
        // signal or wait for it again.
        _pid = -1;
    }
    // Sends SIGTERM and returns the exit status.
    int terminate() {
        kill(_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        // A server that SIGTERM ends directly gives -1; only one that handles the signal and exits
        // by itself gives a status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string firstLine;

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
};

// The program on each store.
class VelunaServerStores : public ::testing::TestWithParam<test::StoreKind> {
protected:
    void SetUp() override {
        db = test::freshDatabase(GetParam(), dir);
        if (db.empty()) {
            GTEST_SKIP() << "no PostgreSQL cluster";
        }
    }
    test::TempDir dir;
    std::string db;
};

} // namespace

TEST_P(VelunaServerStores, PrintsItsPortServesAndStopsOnTerm) {
    ServerProcess p({"--listen", "127.0.0.1:0", "--db", db, "--uploads", dir.file("up")});
    int port = 0;
    ASSERT_EQ(std::sscanf(p.firstLine.c_str(), "listening 127.0.0.1:%d", &port), 1) << p.firstLine;
    EXPECT_NE(p.firstLine.find("catalog,api,metrics"), std::string::npos);
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/api/get_filter_brands.php?product=Veluna");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(client.Get("/kestrin/?&action=App%20Launched&pageName=Main")->status, 200);
    EXPECT_EQ(p.terminate(), 0);

    std::string out;
    ASSERT_EQ(run(quote(program("veluna-server")) + " reports --db " + quote(db), out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["action"], "App Launched");
    EXPECT_EQ(j["pageName"], "Main");
    EXPECT_TRUE(j["userGuid"].is_null());
    EXPECT_EQ(j["verified"], false);
    EXPECT_FALSE(std::getline(lines, line)) << "one report, one line";
}

TEST(VelunaServerProgram, BadOptionsAndUnusableAddresses) {
    test::TempDir dir;
    std::string exe = quote(program("veluna-server"));
    std::string out;
    // Status 2 stands for a command line that cannot be parsed; status 1 is for well-formed
    // options that fail when used.
    EXPECT_EQ(run(exe + " --no-such-option", out), 2);
    EXPECT_EQ(run(exe + " --threads abc", out), 2);
    EXPECT_EQ(run(exe + " --listen x --db " + quote(dir.file("b.sqlite")), out), 1);
    EXPECT_EQ(run(exe + " --listen nonsense --db " + quote(dir.file("a.sqlite")), out), 1);
    EXPECT_NE(out.find("HOST:PORT"), std::string::npos) << out;
    EXPECT_EQ(run(exe + " --db " + quote(dir.file("no/such/dir/db.sqlite")), out), 1);

    // A file that is not a database is reported and left as it was.
    const std::string junk = "this is not a database, and it is not ours to overwrite\n";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // server looks at it.
    std::ofstream(dir.file("junk.sqlite")) << junk;
    EXPECT_EQ(run(exe + " --listen 127.0.0.1:0 --db " + quote(dir.file("junk.sqlite")), out), 1);
    EXPECT_NE(out.find("junk.sqlite"), std::string::npos) << out;
    std::ifstream in(dir.file("junk.sqlite"));
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The startup must not create tables in the file or replace it.
    EXPECT_EQ(kept, junk);
    EXPECT_EQ(run(exe + " reports --db " + quote(dir.file("junk.sqlite")), out), 1);
}

TEST_P(VelunaServerStores, ImportReplacesTheCatalogueOrLeavesItUnchanged) {
    std::string exe = quote(program("veluna-server"));
    {
        std::ofstream csv(dir.file("good.csv"));
        csv << catalog::CatalogCsv::HEADER << "\n"
            << "1,501,103,Testa,Line A,Red One,C01020,Matte,https://shop.example.com/1,"
               "catalog/mine_1.png,,thumbnail\n"
            << "2,502,110,Testa,Line B,\"Beige, Warm\",D9A982,,,,,none\n";
        std::ofstream bad(dir.file("bad.csv"));
        bad << catalog::CatalogCsv::HEADER << "\n"
            << "3,503,103,Other,L,N,ZZZZZZ,,,,,none\n";
    }
    std::string out;
    ASSERT_EQ(run(exe + " import --db " + quote(db) + " " + quote(dir.file("good.csv")), out), 0)
        << out;
    EXPECT_NE(out.find("imported 2 shades"), std::string::npos);
    EXPECT_EQ(run(exe + " import --db " + quote(db) + " " + quote(dir.file("bad.csv")), out), 1);
    EXPECT_NE(out.find("line 2"), std::string::npos) << out;
    EXPECT_EQ(run(exe + " import --db " + quote(db) + " " + quote(dir.file("missing.csv")), out),
              1);
    {
        std::ofstream empty(dir.file("empty.csv"));
        empty << catalog::CatalogCsv::HEADER << "\n";
    }
    EXPECT_EQ(run(exe + " import --db " + quote(db) + " " + quote(dir.file("empty.csv")), out), 1);

    auto found = server::openStore(db);
    ASSERT_TRUE(found) << found.error();
    std::unique_ptr<server::Store> store = std::move(*found);
    catalog::CatalogData data = store->readCatalogue();
    ASSERT_EQ(data.shades.size(), 2u);
    EXPECT_EQ(data.shades[1].shadeName, "Beige, Warm");
    EXPECT_EQ(data.brands, std::vector<std::string>{"Testa"});
    EXPECT_FALSE(data.featured.empty()) << "a new database also gets featured collections";

    // The server answers from the imported catalogue and draws its thumbnail-only picture.
    ServerProcess p({"--listen", "127.0.0.1:0", "--db", db, "--uploads", dir.file("up")});
    int port = 0;
    ASSERT_EQ(std::sscanf(p.firstLine.c_str(), "listening 127.0.0.1:%d", &port), 1);
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/catalog/th_mine_1.png")->status, 200);
    EXPECT_EQ(client.Get("/catalog/mine_1.png")->status, 404);
    auto brands = client.Get("/api/get_filter_brands.php?product=Veluna");
    EXPECT_EQ(nlohmann::json::parse(brands->body)["brands"], nlohmann::json({"Testa"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, VelunaServerStores, VELUNA_EVERY_STORE);

// Unreachable at start: the serve, reports and import commands stop with an error that names the
// database without its password.
TEST(VelunaServerProgram, AnUnreachableDatabaseIsNamedWithoutItsPassword) {
    test::TempDir dir;
    std::ofstream(dir.file("one.csv")) << catalog::CatalogCsv::HEADER << "\n"
                                       << "1,501,103,Testa,Line A,Red,C01020,,,,,none\n";
    const std::string uri = "postgresql://veluna:hush-hush@127.0.0.1:1/veluna?connect_timeout=3";
    std::string exe = quote(program("veluna-server"));
    for (const std::string& command :
         {exe + " --listen 127.0.0.1:0 --uploads " + quote(dir.file("up")) + " --db " + quote(uri),
          exe + " reports --db " + quote(uri),
          exe + " import --db " + quote(uri) + " " + quote(dir.file("one.csv"))}) {
        std::string out;
        EXPECT_EQ(run(command, out), 1) << command;
        EXPECT_NE(out.find("postgresql://veluna:***@127.0.0.1:1/veluna"), std::string::npos) << out;
        EXPECT_EQ(out.find("hush-hush"), std::string::npos) << out;
    }
}

// The sweep below is of one instance on its own SQLite file; with a shared folder only old
// orphans are removed (another instance may be about to record a new one).
TEST(VelunaServerProgram, AKillDuringUploadsLeavesNoOrphanFiles) {
    test::TempDir dir;
    const std::string db = dir.file("db.sqlite"), up = dir.file("up");
    {
        server::CatalogStore store;
        Expected<void> opened = store.open(db);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ(store.userIdFor("kill-test", "1574"), 1);
    }
    // What an earlier crash left: an unfinished file and a picture never recorded. A file the
    // server does not name is not its to remove.
    std::filesystem::create_directories(up);
    const std::string stale = "0123456789abcdef0123456789abcdef.jpg";
    std::ofstream(up + "/" + stale + ".part") << "half";
    std::ofstream(up + "/" + stale) << "never recorded";
    std::ofstream(up + "/notes.txt") << "kept";

    std::vector<std::uint8_t> picture;
    cv::imencode(".jpg", cv::Mat(640, 480, CV_8UC3, cv::Scalar(40, 32, 129)), picture);
    const std::string body(picture.begin(), picture.end());
    const std::string query = "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages"
                              "&userID=1&imageType=user_scout&fileType=jpg&appID=1574"
                              "&guid=kill-test&parentImgID=-1";
    std::mutex mutex;
    std::set<std::string> acknowledged;
    {
        ServerProcess p({"--listen", "127.0.0.1:0", "--db", db, "--uploads", up});
        int port = 0;
        ASSERT_EQ(std::sscanf(p.firstLine.c_str(), "listening 127.0.0.1:%d", &port), 1);
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(5, 0);
                for (int i = 0; i < 500 && !stop; ++i) {
                    auto res = client.Post(query, body, "image/jpeg");
                    if (!res) {
                        return; // the server is gone
                    }
                    auto at = res->body.find("/uploads/");
                    auto end = res->body.find("</file>");
                    if (at != std::string::npos && end != std::string::npos) {
                        std::lock_guard lock(mutex);
                        acknowledged.insert(res->body.substr(at + 9, end - at - 9));
                    }
                }
            });
        }
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (acknowledged.size() >= 20) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        p.killHard(); // while the senders are still sending
        stop = true;
        for (auto& t : senders) {
            t.join();
        }
    }
    ASSERT_GE(acknowledged.size(), 20u);

    // The next start sweeps what the kill left half-done.
    ServerProcess again({"--listen", "127.0.0.1:0", "--db", db, "--uploads", up});
    ASSERT_NE(again.firstLine.find("listening"), std::string::npos) << again.firstLine;
    server::CatalogStore store;
    Expected<void> opened = store.open(db);
    ASSERT_TRUE(opened) << opened.error();
    Expected<std::vector<std::string>> listed = store.uploadNames();
    ASSERT_TRUE(listed);
    std::vector<std::string> names = *listed;
    std::set<std::string> recorded(names.begin(), names.end());
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(up)) {
        files.insert(e.path().filename().string());
    }
    EXPECT_TRUE(files.count("notes.txt"));
    files.erase("notes.txt");
    EXPECT_EQ(files, recorded) << "every file is a recorded upload, and no .part is left";
    for (const std::string& name : acknowledged) {
        EXPECT_TRUE(files.count(name)) << name << " was acknowledged and is gone";
    }
}

TEST(SeedCatalogProgram, WritesTheSeedAsImportableCsv) {
    test::TempDir dir;
    std::string out;
    ASSERT_EQ(
        run(quote(program("veluna-seedcatalog")) + " --out " + quote(dir.file("seed.csv")), out), 0)
        << out;
    std::ifstream in(dir.file("seed.csv"));
    std::vector<catalog::CatalogShade> shades;
    std::string error;
    // Reading the output back with CatalogCsv shows that the header, quoting and fields written by
    // the program are accepted by the reader.
    ASSERT_TRUE(catalog::CatalogCsv::read(in, shades, error)) << error;
    EXPECT_GE(shades.size(), 3000u);
}
