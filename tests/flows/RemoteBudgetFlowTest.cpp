// Web pictures against the app's budget, headless against the reference server: twelve stored
// favourites whose pictures are 8192 x 8192 PNG files of a few hundred kilobytes (256 MB each once
// decoded), served from loopback, and the favourites panel opened on them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "FlowRun.h"
#include "LocalServer.h"

using namespace flows;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A PNG of one colour: every row the same, so that it compresses to almost nothing.
std::string solidPng(uint32_t side) {
    const auto be32 = [](std::string& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
    };
    const auto chunk = [&](std::string& out, const char* kind, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string body = std::string(kind, 4) + data;
        out += body;
        be32(out,
             uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string ihdr;
    be32(ihdr, side);
    be32(ihdr, side);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string row(1 + size_t(side) * 3, '\0');
    for (size_t i = 1; i < row.size(); i += 3) row[i] = char(0xC0), row[i + 1] = char(0x60);
    z_stream z{};
    deflateInit(&z, 6);
    std::string idat;
    std::vector<unsigned char> buf(1 << 16);
    for (uint32_t y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < side ? uInt(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

void sql(const std::string& file, const std::string& statement, const std::string& bind = "") {
    sqlite3* h = nullptr;
    if (sqlite3_open(file.c_str(), &h) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, statement.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            if (!bind.empty()) sqlite3_bind_text(st, 1, bind.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
}

} // namespace

TEST(RemoteBudgetFlow, TwelveHugeFavouritePicturesAreRefusedNotDecoded) {
    FlowRun run;
    LocalServer server(run.file(""));
    ASSERT_GT(server.port(), 0) << "veluna-server did not start";
    server.writeConfigs(run.file("configs"));

    const std::string png = solidPng(8192);
    ASSERT_LT(png.size(), size_t(1) << 20);
    std::atomic<int> served{0};
    httplib::Server pictures;
    pictures.Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(png, "image/png");
    });
    const int port = pictures.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { pictures.listen_after_bind(); });
    while (!pictures.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::ostringstream list;
    list << "[";
    for (int i = 1; i <= 12; ++i) {
        list << (i > 1 ? "," : "") << "[\"c8385c\",\"Line\",\"Shade " << i << "\",\"Brand\"," << i
             << "," << 7000 + i << ",null,0,\"\",\"http://127.0.0.1:" << port << "/big.png?f=" << i
             << "\",\"\",\"Lipstick\"]";
    }
    list << "]";
    std::filesystem::create_directories(run.file("data"));
    sql(run.file("data/stores.sqlite"),
        "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, "
        "value TEXT NOT NULL, PRIMARY KEY(store, key))");
    sql(run.file("data/stores.sqlite"),
        "INSERT OR REPLACE INTO entries(store, key, value) VALUES('favorites', 'favorites', ?1)",
        list.str());

    auto r = run.script(
        "android-720",
        "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
        "wait-for ColorSwatch 10000\nwait 300\ntap btnSave\nwait 1500\n"
        "tap btnFavorite\nwait 4000\ndump panel.json\nquit\n",
        {"--front-camera", FACE, "--back-camera", FACE, "--config-dir", run.file("configs")});
    pictures.stop();
    thread.join();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GE(served.load(), 12) << "every favourite asked for its picture";
    // The panel is there with its twelve rows; the pictures, 3 GB decoded, were never held.
    const nlohmann::json tree = run.json("panel.json");
    EXPECT_TRUE(findPath(tree, "MultiDevice/View/favorites/listArea/container/holder/thumb11"));
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak resident kilobytes of the app";
}
