// The scouting cycle, run headless against the reference server on loopback: a flat card of a
// known colour as the back camera and the astronaut portrait as the front camera. Capture with and
// without a brand filter, the upload, the results strip in the server's order, save and swatch
// taps into the try-on with the product bar filled from the server's record, favourites (kept when
// the app is killed right after the heart), no match, no network and a server that stops
// answering.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "FlowRun.h"
#include "LocalServer.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"
#include "platform/core/EventLoop.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/net/RemotingConnection.h"
#include "platform/net/RemotingPacket.h"

using namespace flows;
using veluna::AmfValue;
using veluna::Model;
using veluna::ShadeRecord;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr uint32_t CARD = 0xC08040;
// The card's colour as the matcher sends it: hue 30, saturation 66, brightness 75.
constexpr int CARD_HUE = 30, CARD_SATURATION = 66, CARD_BRIGHTNESS = 75;

// Leaves the prompt and closes the help that the first visit of the capture screen opens.
const char* TO_CAPTURE = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                         "wait 300\n";

std::vector<std::vector<std::string>> rows(const std::string& db, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* t = sqlite3_column_text(st, i);
                    row.push_back(t ? reinterpret_cast<const char*>(t) : "");
                }
                out.push_back(std::move(row));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Width and height from a baseline or progressive JPEG's frame header; {0, 0} when none.
std::pair<int, int> jpegSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return {0, 0};
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF) return {0, 0};
        unsigned char marker = b[i + 1];
        size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2)
            return {b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6]};
        i += 2 + len;
    }
    return {0, 0};
}

// Whether a label shows `full`: the whole of it, or its beginning cut with an ellipsis.
bool showsText(const std::string& shown, const std::string& full) {
    const std::string ellipsis = "\u2026";
    if (shown == full) return true;
    if (shown.size() <= ellipsis.size() ||
        shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
        return false;
    return full.rfind(shown.substr(0, shown.size() - ellipsis.size()), 0) == 0;
}

// The colour ids of the strip's swatches, top to bottom.
std::vector<int64_t> stripIds(const nlohmann::json& tree) {
    std::vector<int64_t> ids;
    const auto* holder = findPath(tree, "MultiDevice/View/colorScroller/panel/container/holder");
    if (!holder || !holder->contains("children")) return ids;
    for (const auto& c : (*holder)["children"]) {
        std::string n = c.value("name", "");
        if (n.rfind("swatch", 0) == 0) ids.push_back(std::stoll(n.substr(6)));
    }
    return ids;
}

// A loopback relay in front of the gateway that holds the first call for which `hold` is true:
// from that request on nothing more passes on its connection either way, as with a server that
// hangs, until the client gives up. Everything else passes, so later calls are answered. Which
// call is held follows from the calls alone, never from the test's timing.
class HoldingRelay {
public:
    using Test = std::function<bool(const veluna::RemotingMessage&)>;
    HoldingRelay(int target, Test hold) : _target(target), _hold(std::move(hold)) {
        _listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (_listen < 0 || bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(_listen, 64) != 0 ||
            getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        _port = ntohs(a.sin_port);
        _accepting = std::thread([this] { accept(); });
    }
    ~HoldingRelay() {
        _stop = true;
        if (_accepting.joinable()) _accepting.join();
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& t : _pipes) t.join();
        if (_listen >= 0) close(_listen);
    }
    int port() const { return _port; }
    bool held() const { return _done; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }
    void accept() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = ::accept(_listen, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(_mutex);
            _pipes.emplace_back([this, client] { pipe(client); });
        }
    }
    // Whether the whole request at the start of `in` is there; its length in `size`.
    static bool complete(const std::string& in, size_t& size, size_t& bodyAt) {
        const size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        bodyAt = end + 4;
        size_t length = 0;
        std::string head = in.substr(0, end);
        for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("content-length:");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 15));
        size = bodyAt + length;
        return in.size() >= size;
    }
    bool shouldHold(const std::string& body) {
        if (_done) return false;
        auto d = veluna::RemotingPacket::decode(reinterpret_cast<const uint8_t*>(body.data()),
                                                body.size());
        if (!d.ok()) return false;
        for (const auto& m : d.packet.messages)
            if (_hold(m)) return !_done.exchange(true);
        return false;
    }
    void pipe(int client) {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(_target);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (server >= 0) close(server);
            close(client);
            return;
        }
        bool held = false;
        std::string pending; // what the client sent of requests not yet passed on
        char buf[16384];
        while (!_stop) {
            // Once held, the server side is let go (its keep-alive ending must not close the
            // client's connection: the client would send the request again on a new one).
            if (held && server >= 0) {
                close(server);
                server = -1;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, server >= 0 ? 2 : 1, 20) <= 0) continue;
            if (p[0].revents) {
                ssize_t n = read(client, buf, sizeof buf);
                if (n <= 0) break;
                if (held) continue;
                pending.append(buf, size_t(n));
                size_t size = 0, bodyAt = 0;
                while (!held && complete(pending, size, bodyAt)) {
                    held = shouldHold(pending.substr(bodyAt, size - bodyAt));
                    if (!held && write(server, pending.data(), size) != ssize_t(size)) break;
                    pending.erase(0, size);
                }
            }
            if (server >= 0 && p[1].revents) {
                ssize_t n = read(server, buf, sizeof buf);
                if (n <= 0) break;
                if (!held && write(client, buf, size_t(n)) != n) break;
            }
        }
        if (server >= 0) close(server);
        close(client);
    }

    int _target;
    Test _hold;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _done{false}, _stop{false};
    std::thread _accepting;
    std::mutex _mutex;
    std::vector<std::thread> _pipes;
};

class ScoutingFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
        card = run.file("card.png");
        veluna::BitmapData picture(720, 1280, veluna::Transparency::Opaque, 0xFF000000 | CARD);
        std::vector<uint8_t> png = veluna::ImageCodec::encodePng(picture).value();
        std::ofstream(card, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    RunResult script(const std::string& text, const std::string& device = "android-720",
                     const std::string& back = "") {
        std::vector<std::string> extra = {"--front-camera", FACE,
                                          "--back-camera",  back.empty() ? card : back,
                                          "--config-dir",   run.file("configs")};
        return run.script(device, text + "wait 500\nquit\n", extra);
    }
    std::string db() const { return run.file("data/stores.sqlite"); }
    // Replaces `from` by `to` once in a file of the run's configs; whether it was there.
    bool edit(const std::string& file, const std::string& from, const std::string& to) {
        const std::string path = run.file("configs/" + file);
        std::string text;
        {
            std::ifstream in(path);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (text.find(from) == std::string::npos) return false;
        text.replace(text.find(from), from.size(), to);
        std::ofstream(path) << text;
        return true;
    }
    // The gateway reached through `relay`.
    bool through(const HoldingRelay& relay) {
        return edit("Veluna/xml/amf.xml", ":" + std::to_string(server->port()) + "/",
                    ":" + std::to_string(relay.port()) + "/");
    }
    // The transfer limits the app ships with (the flow configurations shorten them).
    bool shippedTimeouts() {
        return edit("deployment.xml", "\"totalTimeoutMs\" value=\"10000\"",
                    "\"totalTimeoutMs\" value=\"30000\"") &&
               edit("deployment.xml", "\"connectTimeoutMs\" value=\"5000\"",
                    "\"connectTimeoutMs\" value=\"10000\"");
    }
    std::string stored(const std::string& store, const std::string& key) const {
        auto r = rows(db(), "SELECT value FROM entries WHERE store = '" + store + "' AND key = '" +
                                key + "'");
        return r.empty() ? "" : r[0][0];
    }

    // One gateway call asked here directly; null when it faulted or did not answer.
    AmfValue serverCall(const std::string& method, std::vector<AmfValue> args) {
        veluna::EventLoop loop(veluna::EventLoop::ClockMode::Real);
        veluna::RemotingConnection connection(loop);
        connection.setObjectEncoding(veluna::RemotingConnection::ObjectEncoding::Amf3);
        connection.connect(server->base() + "/amfphp/gateway.php");
        AmfValue answer;
        bool done = false;
        connection.callWith(
            "Veluna.KRDataAccess." + method,
            [&](const AmfValue& v) {
                answer = v;
                done = true;
            },
            [&](const AmfValue&) { done = true; }, std::move(args));
        loop.runUntil([&] { return done; }, 10000);
        return answer;
    }
    // What the server answers for a search, asked here directly: the colour ids in its order.
    std::vector<int64_t> serverMatches(const std::string& area, int hue, int saturation,
                                       int brightness,
                                       const std::vector<std::string>& brands = {}) {
        std::vector<AmfValue> names;
        std::string company;
        for (const auto& b : brands) {
            names.push_back(AmfValue::text(b));
            company += (company.empty() ? "" : ",") + b;
        }
        std::vector<AmfValue> args = {AmfValue::text(area),
                                      AmfValue::text(""),
                                      AmfValue::integer(hue),
                                      AmfValue::integer(saturation),
                                      AmfValue::integer(brightness),
                                      AmfValue::integer(15),
                                      AmfValue::integer(1),
                                      AmfValue::integer(5),
                                      AmfValue::integer(5),
                                      AmfValue::integer(5),
                                      AmfValue::array(std::move(names)),
                                      AmfValue::integer(10),
                                      AmfValue::text(company),
                                      AmfValue::integer(1574)};
        std::vector<int64_t> ids;
        const AmfValue answer = serverCall("GetMatchingColors", std::move(args));
        for (const AmfValue& r : answer.elements())
            if (r.elements().size() > 4) ids.push_back(r.elements()[4].toValue().toInt(0));
        return ids;
    }
    // Field `i` of the server's GetColorFromID answer for a colour id, as text.
    std::string productField(int64_t id, size_t i) {
        AmfValue answer = serverCall("GetColorFromID", {AmfValue::integer(id)});
        return answer.elements().size() > i ? answer.elements()[i].toValue().toText() : "";
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
    std::string card;
};

} // namespace

TEST_F(ScoutingFlow, CaptureUploadsTheScreenAndShowsTheServersAnswerInOrder) {
    // Phones and tablets of two densities each: the upload's size follows the screen's shape only.
    for (const char* device : {"android-720", "android-1080", "ipad2", "ipad-retina"}) {
        SCOPED_TRACE(device);
        auto r =
            script(std::string(TO_CAPTURE) +
                       "wait 500\ntap btnStart\n"
                       "wait-for ColorSwatch 15000\nwait 500\ndump strip.json\nmodel model.json\n"
                       "screenshot strip.png\n",
                   device);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto model = run.json("model.json");
        EXPECT_EQ(model["hex"], CARD);
        EXPECT_EQ(model["hasResults"], true);
        std::vector<int64_t> expected =
            serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
        ASSERT_FALSE(expected.empty());
        auto tree = run.json("strip.json");
        std::vector<int64_t> shown = stripIds(tree);
        EXPECT_EQ(shown, expected);
        const auto* save = named(tree, "btnSave");
        ASSERT_TRUE(save);
        EXPECT_DOUBLE_EQ((*save)["alpha"].get<double>(), 1.0);

        // One upload of the screen, stretched to the fixed size of the screen's shape.
        auto uploads =
            rows(server->db(), "SELECT file_name, image_type FROM uploads ORDER BY rowid");
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(uploads.back()[1], "user_scout");
        auto size = jpegSize(run.file("uploads/" + uploads.back()[0]));
        const bool wide = std::string(device).rfind("ipad", 0) != 0;
        EXPECT_EQ(size, std::make_pair(wide ? 360 : 480, 640));
        std::filesystem::remove(db());
        std::filesystem::remove_all(run.file("data"));
    }
}

TEST_F(ScoutingFlow, SaveWearsTheFirstShadeWithItsProduct) {
    std::vector<int64_t> ids =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    ASSERT_GE(ids.size(), 2u);
    auto r = script(std::string(TO_CAPTURE) +
                    "tap btnStart\nwait-for ColorSwatch 15000\n"
                    "wait 500\ntap btnStart\nwait 100\ndump again.json\n"
                    "tap swatch" +
                    std::to_string(ids[1]) +
                    "\nwait 1500\n"
                    "tap btnScout\nwait 500\ntap btnSave\nwait 2000\n"
                    "dump saved.json\nmodel saved.model.json\nscreenshot tryon.png\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The same colour again: nothing to search, so nothing is left waiting.
    auto again = run.json("again.json");
    EXPECT_FALSE(named(again, "loadingAnim")->value("visible", true));
    EXPECT_FALSE(named(again, "blocker")->value("visible", true));
    auto saved = run.json("saved.json");
    auto model = run.json("saved.model.json");
    // Save takes the strip's first shade, whichever one was tapped before.
    EXPECT_EQ(model["selectedSwatchDetails"][ShadeRecord::COLOR_ID], ids[0]);
    EXPECT_EQ(model["section"], "Try-On");
    EXPECT_EQ(model["makeupValues"]["lipstick"][Model::MAKEUP_ID],
              model["selectedSwatchDetails"][ShadeRecord::PRODUCT_VIEW_ID]);
    const auto* page = findPath(saved, "MultiDevice/View/bottomSubnav/faceTracking");
    ASSERT_TRUE(page) << saved.dump();
    EXPECT_TRUE((*page)["visible"].get<bool>());
    // The page shows the server's product record for that shade (a label too long for the bar
    // ends in an ellipsis).
    const struct {
        const char* field;
        size_t position;
    } fields[] = {{"color", 0}, {"brand", 5}, {"line", 7}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        const auto* text = named(*page, f.field);
        ASSERT_TRUE(text);
        const std::string full = productField(ids[0], f.position);
        EXPECT_FALSE(full.empty());
        EXPECT_TRUE(showsText(text->value("text", ""), full)) << text->value("text", "");
    }
    EXPECT_FALSE(named(saved, "blocker")->value("visible", true));
    EXPECT_FALSE(named(saved, "loadingAnim")->value("visible", true));
}

TEST_F(ScoutingFlow, ASwatchTapWearsThatShadeAndTheHeartStoresIt) {
    std::vector<int64_t> ids =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    ASSERT_GE(ids.size(), 2u);
    const std::string second = "swatch" + std::to_string(ids[1]);
    auto r = script(std::string(TO_CAPTURE) + "tap btnStart\nwait-for " + second +
                    " 15000\n"
                    "wait 300\ntap " +
                    second +
                    "\nwait 2000\nmodel tapped.json\n"
                    "tap productFavorite\nwait 200\ndump hearted.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto model = run.json("tapped.json");
    EXPECT_EQ(model["selectedSwatchDetails"][ShadeRecord::COLOR_ID], ids[1]);
    EXPECT_EQ(model["makeupValues"]["lipstick"][Model::MAKEUP_ID],
              model["selectedSwatchDetails"][ShadeRecord::PRODUCT_VIEW_ID]);
    auto favs = nlohmann::json::parse(stored("favorites", "favorites"), nullptr, false);
    ASSERT_TRUE(favs.is_array());
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0][ShadeRecord::COLOR_ID], ids[1]);
    EXPECT_EQ(favs[0][ShadeRecord::MAKEUP_AREA], "Lipstick");
    auto hearted = run.json("hearted.json");
    const auto* swatch = named(hearted, second);
    ASSERT_TRUE(swatch);
    EXPECT_TRUE(named(*swatch, "heart")->value("visible", false));
}

TEST_F(ScoutingFlow, NoMatchEmptiesTheStripAndSaysSoOnce) {
    // Saturated green, just below the sensor's clip (a box at 255 is refused as too bright): no
    // lipstick is anywhere near it.
    std::string green = run.file("green.png");
    veluna::BitmapData picture(720, 1280, veluna::Transparency::Opaque, 0xFF00F000);
    auto png = veluna::ImageCodec::encodePng(picture).value();
    std::ofstream(green, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    ASSERT_TRUE(serverMatches("Lipstick", 120, 100, 94).empty())
        << "the catalogue has a green lipstick";
    auto r = script(std::string(TO_CAPTURE) +
                        "tap btnStart\nwait 3000\ndump nomatch.json\n"
                        "model nomatch-model.json\nalert-press 1\nwait 300\ndump closed.json\n",
                    "android-720", green);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("nomatch.json");
    const auto* alert = named(tree, "alert");
    ASSERT_TRUE(alert) << tree.dump();
    EXPECT_EQ((*alert)["title"], "No Matching Results");
    EXPECT_EQ((*alert)["message"],
              "We couldn't find a matching shade.  We're letting the brands know!");
    EXPECT_TRUE(stripIds(tree).empty());
    EXPECT_DOUBLE_EQ((*named(tree, "btnSave"))["alpha"].get<double>(), 0.3);
    EXPECT_EQ(run.json("nomatch-model.json")["hasResults"], false);
    EXPECT_FALSE(named(run.json("closed.json"), "alert")) << "shown once";
}

TEST_F(ScoutingFlow, WithTheNetworkOffNothingIsSent) {
    // The search that opening the screen starts (for the stored shade) answers first; the card's
    // colour then differs from it, so a search that went out would change the strip.
    auto r = script(std::string(TO_CAPTURE) +
                    "wait-for ColorSwatch 15000\nwait 300\ndump online.json\n"
                    "network off\ntap btnStart\nwait 1000\ndump offline.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("offline.json");
    const std::vector<int64_t> before = stripIds(run.json("online.json"));
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before, serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS));
    EXPECT_EQ(stripIds(tree), before);
    const auto* alert = named(tree, "alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["title"], "No Network Available");
    EXPECT_TRUE(rows(server->db(), "SELECT file_name FROM uploads").empty());
    EXPECT_FALSE(named(tree, "loadingAnim")->value("visible", true));
    EXPECT_FALSE(named(tree, "blocker")->value("visible", true));
}

TEST_F(ScoutingFlow, AServerThatStopsAnsweringLeavesTheScreenUsable) {
    // The gateway is reached through a relay that holds the capture's search (the card's hue;
    // opening the screen searches for the stored shade): it runs into the HTTP client's total
    // timeout (10 s in these configurations). The next capture's search passes and is answered.
    HoldingRelay relay(server->port(), [](const veluna::RemotingMessage& m) {
        return m.targetUri.ends_with(".GetMatchingColors") && m.body.elements().size() > 2 &&
               m.body.elements()[2].toValue().toInt(-1) == CARD_HUE;
    });
    ASSERT_GT(relay.port(), 0);
    ASSERT_TRUE(through(relay));

    // The capture's answer, told from the answer for the stored shade that opening the screen
    // shows by one of its shades that only it has.
    const std::vector<int64_t> cardIds =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    const std::vector<int64_t> openingIds = serverMatches("Lipstick", 352, 75, 50);
    auto own = std::find_if(cardIds.begin(), cardIds.end(), [&](int64_t id) {
        return std::find(openingIds.begin(), openingIds.end(), id) == openingIds.end();
    });
    ASSERT_NE(own, cardIds.end());

    auto r = script(std::string(TO_CAPTURE) +
                    "wait-for ColorSwatch 15000\nwait 500\ntap btnStart\n"
                    "wait 13000\ndump timedout.json\nalert-press 1\n"
                    "wait 300\ntap btnStart\nwait-for swatch" +
                    std::to_string(*own) + " 15000\nwait 300\ndump recovered.json\n");
    EXPECT_TRUE(relay.held());
    auto tree = run.json("timedout.json");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto* alert = named(tree, "alert");
    ASSERT_TRUE(alert) << tree.dump();
    EXPECT_EQ((*alert)["title"], "Connection Problem");
    EXPECT_FALSE(named(tree, "blocker")->value("visible", true));
    EXPECT_FALSE(named(tree, "loadingAnim")->value("visible", true));
    // The strip held the shades of the stored shade, not of the card just captured: they go, and
    // save with them.
    EXPECT_TRUE(stripIds(tree).empty()) << "the strip keeps another colour's shades";
    EXPECT_DOUBLE_EQ((*named(tree, "btnSave"))["alpha"].get<double>(), 0.3);
    EXPECT_EQ(stripIds(run.json("recovered.json")), cardIds);
}

TEST_F(ScoutingFlow, TheHeartSurvivesTheAppBeingKilledRightAfterTheTap) {
    std::vector<int64_t> ids =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    ASSERT_GE(ids.size(), 2u);
    const std::string second = "swatch" + std::to_string(ids[1]);
    const std::string toProduct = std::string(TO_CAPTURE) + "tap btnStart\nwait-for " + second +
                                  " 15000\nwait 300\ntap " + second + "\nwait 2000\n";
    // The marker file is written by the command after the tap (it appears whole), so the tap has
    // been handled in full when it appears; the app is then killed with no chance to tidy up. The
    // wait after it is a day of loop time: an idle loop runs ahead of the real clock, and the app
    // must still be there when the kill comes.
    auto killAfterHeart = [&](const std::string& marker) {
        pid_t pid = run.startScript(
            "android-720",
            toProduct + "dump before.json\ntap productFavorite\nmodel " + marker +
                "\nwait 86400000\nquit\n",
            {"--front-camera", FACE, "--back-camera", card, "--config-dir", run.file("configs")});
        ASSERT_GT(pid, 0);
        const bool marked = run.waitForFile(marker, pid, 120000);
        EXPECT_EQ(FlowRun::stop(pid, SIGKILL), SIGKILL) << "the app ended before the kill";
        std::ifstream log(run.file("run.log"));
        ASSERT_TRUE(marked) << std::string(std::istreambuf_iterator<char>(log), {});
    };
    // The store file as the killed app left it: sound, with the favourites as the heart set them.
    auto storedIds = [&] {
        auto check = rows(db(), "PRAGMA integrity_check");
        EXPECT_EQ(check, std::vector<std::vector<std::string>>{{"ok"}});
        std::vector<int64_t> out;
        auto favs = nlohmann::json::parse(stored("favorites", "favorites"), nullptr, false);
        EXPECT_TRUE(favs.is_array()) << stored("favorites", "favorites");
        if (favs.is_array())
            for (const auto& f : favs) out.push_back(f.at(4).get<int64_t>());
        return out;
    };
    auto setAside = [&] {
        for (const auto& e : std::filesystem::directory_iterator(run.file("data")))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) return true;
        return false;
    };

    killAfterHeart("hearted.json");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(storedIds(), std::vector<int64_t>{ids[1]});

    // A fresh launch reads the favourite back: the strip and the product bar show its heart.
    // The heart taken off again is just as durable.
    std::filesystem::remove(run.file("run.log"));
    killAfterHeart("unhearted.json");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(setAside()) << "the killed run's store was taken for corrupt";
    auto before = run.json("before.json");
    const auto* hearted = named(before, second);
    ASSERT_TRUE(hearted);
    EXPECT_TRUE(named(*hearted, "heart")->value("visible", false));
    const auto* productHeart = named(before, "productFavorite");
    ASSERT_TRUE(productHeart);
    EXPECT_EQ((*productHeart)["frame"], 2);
    EXPECT_EQ(run.json("unhearted.json")["selectedSwatchDetails"][ShadeRecord::COLOR_ID], ids[1]);
    EXPECT_TRUE(storedIds().empty());

    auto r = script(std::string(TO_CAPTURE) + "tap btnStart\nwait-for " + second +
                    " 15000\nwait 300\ndump strip.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(setAside());
    auto strip = run.json("strip.json");
    const auto* swatch = named(strip, second);
    ASSERT_TRUE(swatch);
    EXPECT_FALSE(named(*swatch, "heart")->value("visible", true));
}

TEST_F(ScoutingFlow, TheCaptureSearchesWithTheChosenBrands) {
    // A brand of the unfiltered answer, chosen before the app starts: the capture's answer is the
    // server's answer for that brand alone, which is not the unfiltered one.
    const std::vector<int64_t> all =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    ASSERT_GE(all.size(), 2u);
    const std::string brand = productField(all[1], 5);
    ASSERT_FALSE(brand.empty());
    const std::vector<int64_t> filtered =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS, {brand});
    ASSERT_FALSE(filtered.empty());
    ASSERT_NE(filtered, all) << "the brand has every shade of the answer";

    std::filesystem::create_directories(run.file("data"));
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
    const std::string list = nlohmann::json::array({brand}).dump();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(h,
                 "CREATE TABLE entries(store TEXT NOT NULL, key TEXT NOT NULL, "
                 "value TEXT NOT NULL, PRIMARY KEY(store, key))",
                 nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO entries VALUES('settings', 'list', ?1)", -1, &st,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, list.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(h);

    auto r = script(std::string(TO_CAPTURE) + "wait 500\ntap btnStart\nwait-for swatch" +
                    std::to_string(filtered[0]) + " 15000\nwait 500\ndump strip.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(stripIds(run.json("strip.json")), filtered);
}

// A gateway call that never answers, with the transfer limits the app ships with (30 s): the
// blocker never sits silent for long. Past half a second it shows the loading animation, the
// call's own wait then ends in the alert, and the back key lifts the wait at once, its answer
// ignored. Each case holds the first call its test picks.
struct HeldCall {
    const char* name;
    const char* method;
    const char* script; // from the prompt; the held call is under way at its end
    bool swatchTap;     // the held call is the lookup of a tapped shade
};

class HeldCallFlow : public ScoutingFlow, public ::testing::WithParamInterface<HeldCall> {};

TEST_P(HeldCallFlow, ShowsTheWaitAndEndsItWithTheAlert) {
    const HeldCall& c = GetParam();
    HoldingRelay relay(server->port(),
                       [method = std::string(".") + c.method](const veluna::RemotingMessage& m) {
                           return m.targetUri.ends_with(method);
                       });
    ASSERT_GT(relay.port(), 0);
    ASSERT_TRUE(through(relay));
    ASSERT_TRUE(shippedTimeouts());
    // Past the call's wait (12 s for a search, 8 s for a lookup) and well short of the 30 s
    // transfer limit.
    const std::string untilAlert = std::string(c.method) == "GetColorFromID" ? "9000" : "13000";
    auto timedOut = script(std::string(c.script) + "wait 800\ndump waiting.json\nwait " +
                           untilAlert + "\ndump timedout.json\n");
    ASSERT_EQ(timedOut.exitCode, 0) << timedOut.output;
    EXPECT_TRUE(relay.held());
    auto waiting = run.json("waiting.json");
    EXPECT_TRUE(named(waiting, "blocker")->value("visible", false));
    EXPECT_TRUE(named(waiting, "loadingAnim")->value("visible", false))
        << "the blocker eats every touch and nothing says why";
    auto tree = run.json("timedout.json");
    const auto* alert = named(tree, "alert");
    ASSERT_TRUE(alert) << "no word after the wait";
    EXPECT_EQ((*alert)["title"], "Connection Problem");
    EXPECT_FALSE(named(tree, "blocker")->value("visible", true));
    EXPECT_FALSE(named(tree, "loadingAnim")->value("visible", true));
}

TEST_P(HeldCallFlow, TheBackKeyLiftsTheWaitAndTheLateEndIsIgnored) {
    const HeldCall& c = GetParam();
    HoldingRelay relay(server->port(),
                       [method = std::string(".") + c.method](const veluna::RemotingMessage& m) {
                           return m.targetUri.ends_with(method);
                       });
    ASSERT_GT(relay.port(), 0);
    ASSERT_TRUE(through(relay));
    ASSERT_TRUE(shippedTimeouts());
    auto r = script(std::string(c.script) + "wait 800\ndump before.json\nkey back\nwait 300\n" +
                    "dump lifted.json\nmodel lifted-model.json\nwait 13000\ndump later.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(relay.held());
    ASSERT_TRUE(named(run.json("before.json"), "blocker")->value("visible", false));
    for (const char* file : {"lifted.json", "later.json"}) {
        SCOPED_TRACE(file);
        auto tree = run.json(file);
        EXPECT_FALSE(named(tree, "blocker")->value("visible", true));
        EXPECT_FALSE(named(tree, "loadingAnim")->value("visible", true));
        EXPECT_FALSE(named(tree, "alert")) << "a lifted wait ends in nothing";
    }
    if (c.swatchTap) {
        // The product page stays as it was before the lookup: not shown.
        const auto later = run.json("later.json");
        const auto* page = findPath(later, "MultiDevice/View/bottomSubnav/faceTracking");
        ASSERT_TRUE(page);
        EXPECT_FALSE((*page)["visible"].get<bool>());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HeldCallFlow,
    ::testing::Values(
        HeldCall{"OpeningSearch", "GetMatchingColors",
                 "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n", false},
        HeldCall{"ProductLookup", "GetColorFromID",
                 "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                 "wait-for ColorSwatch 15000\nwait 300\ntap ColorSwatch\n",
                 true}),
    [](const ::testing::TestParamInfo<HeldCall>& info) { return info.param.name; });

TEST_F(ScoutingFlow, AnAreaChangedOfflineShowsThatAreaAlone) {
    auto r = script(
        std::string(TO_CAPTURE) +
        "wait-for ColorSwatch 15000\nwait 300\nnetwork off\ntap btnHamburger\n"
        "wait 400\ntap Eyeshadow\nwait 100\ndump offline.json\nalert-press 1\n"
        "wait 300\ndump tryagain.json\nmodel model.json\n"
        "network on\nalert-press 1\nwait 300\nswipe left\nwait 400\ntap btnStart\nwait 3000\n"
        "dump online.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto offline = run.json("offline.json");
    const auto* alert = named(offline, "alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["title"], "No Network Available");
    auto tree = run.json("tryagain.json");
    EXPECT_EQ((*findPath(tree, "MultiDevice/View/topNav/currentCategory/section"))["text"],
              "Scout Eyeshadow");
    EXPECT_TRUE(stripIds(tree).empty()) << "the lipstick shades stay under the eyeshadow title";
    EXPECT_DOUBLE_EQ((*named(tree, "btnSave"))["alpha"].get<double>(), 0.3);
    EXPECT_EQ(run.json("model.json")["hasResults"], false);
    // Back online, a capture searches the new area.
    EXPECT_EQ(stripIds(run.json("online.json")),
              serverMatches("Eyeshadow", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS));
}

TEST_F(ScoutingFlow, AnAbsentBrandReadsAsNothingOnTheSwatch) {
    // The catalogue's absent marker as the brand of the card's best match.
    const std::vector<int64_t> ids =
        serverMatches("Lipstick", CARD_HUE, CARD_SATURATION, CARD_BRIGHTNESS);
    ASSERT_FALSE(ids.empty());
    const std::string db = server->db();
    server.reset();
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    const std::string update =
        "UPDATE brands SET name = 'NULL' WHERE id = (SELECT brand_id FROM shades WHERE "
        "color_id = " +
        std::to_string(ids[0]) + ")";
    EXPECT_EQ(sqlite3_exec(h, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    server = std::make_unique<LocalServer>(run.file(""));
    ASSERT_GT(server->port(), 0);
    server->writeConfigs(run.file("configs"));
    ASSERT_EQ(productField(ids[0], 5), "NULL");

    const std::string swatch = "swatch" + std::to_string(ids[0]);
    auto r = script(std::string(TO_CAPTURE) + "tap btnStart\nwait-for " + swatch +
                    " 15000\nwait 300\ndump strip.json\ntap " + swatch +
                    "\nwait 2000\ndump worn.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto strip = run.json("strip.json");
    const auto* node = named(strip, swatch);
    ASSERT_TRUE(node);
    EXPECT_EQ((*named(*node, "brand"))["text"], "") << "the label reads the marker";
    const auto worn = run.json("worn.json");
    const auto* brand =
        findPath(worn, "MultiDevice/View/bottomSubnav/faceTracking/productDetails/brand");
    ASSERT_TRUE(brand);
    EXPECT_EQ((*brand)["text"], "") << "as the product bar shows it";
}
