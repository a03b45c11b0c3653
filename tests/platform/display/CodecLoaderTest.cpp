#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"

using namespace veluna;

namespace {
std::shared_ptr<BitmapData> sample() {
    auto b = BitmapData::create(16, 8, Transparency::Transparent, 0);
    b->fillRect({0, 0, 8, 8}, 0xFFFF0000);
    b->fillRect({8, 0, 8, 8}, 0x800000FF);
    return b;
}

// Runs the loop until `loader` has delivered (a web picture is decoded on a worker thread).
void settle(EventLoop& loop, const Loader& loader) {
    EXPECT_TRUE(loop.runUntil([&] { return !loader.loading(); }, 10000)) << loader.url();
}
} // namespace

TEST(ImageCodec, PngRoundTripIsExactIncludingAlpha) {
    auto b = sample();
    auto png = ImageCodec::encodePng(*b);
    ASSERT_TRUE(png) << png.error();
    ASSERT_FALSE(png->empty());
    auto back = ImageCodec::decode(*png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ((*back)->width(), 16);
    EXPECT_EQ((*back)->getPixel32(2, 2), 0xFFFF0000u);
    // Compared with what the source reads back and not with 0x800000FF, since a translucent colour
    // may change slightly once stored; the pixel test below allows for that as well.
    EXPECT_EQ((*back)->getPixel32(12, 2), b->getPixel32(12, 2));
}

TEST(ImageCodec, JpegRoundTripIsClose) {
    auto b = BitmapData::create(32, 32, Transparency::Opaque, 0xFF3366CC);
    auto jpg = ImageCodec::encodeJpeg(*b);
    ASSERT_TRUE(jpg) << jpg.error();
    ASSERT_GT(jpg->size(), 100u);
    EXPECT_EQ((*jpg)[0], 0xFF);
    auto back = ImageCodec::decode(*jpg);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE((*back)->transparent());
    uint32_t p = (*back)->getPixel(16, 16);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 0x33, 4);
    EXPECT_NEAR(int(p & 0xFF), 0xCC, 4);
}

TEST(ImageCodec, BadBytesGiveAnErrorNotACrash) {
    std::vector<uint8_t> png = *ImageCodec::encodePng(*sample());
    // The last row is a valid PNG cut at 40 bytes: the 8-byte signature and the 25-byte header
    // chunk are whole, and the data after them is broken off.
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {1, 2, 3},
        {0xFF, 0xD8, 0xFF},
        std::vector<uint8_t>(png.begin(), png.begin() + 40),
    };
    // A header that claims a huge picture is refused before decoding.
    std::vector<uint8_t> huge = png;
    // A PNG stores its width as four big-endian bytes from offset 16. Changing the first turns 16
    // into 0x7F000010, over two billion pixels.
    huge[16] = 0x7F;
    bad.push_back(huge);
    for (auto& bytes : bad) {
        auto decoded = ImageCodec::decode(bytes);
        EXPECT_FALSE(decoded) << bytes.size();
        EXPECT_FALSE(decoded.error().empty());
    }
    auto missing = ImageCodec::loadFile("/nonexistent/x.png");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    auto empty = ImageCodec::encodePng(BitmapData(0, 0));
    EXPECT_FALSE(empty);
    EXPECT_FALSE(empty.error().empty());
}

TEST(BitmapData, PixelsCopyAndLimits) {
    BitmapData b(4, 4, Transparency::Transparent, 0);
    b.setPixel32(1, 1, 0x80FF8000);
    uint32_t p = b.getPixel32(1, 1);
    EXPECT_EQ(p >> 24, 0x80u);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0x80, 1);
    EXPECT_EQ(b.getPixel32(-1, 99), 0u);
    b.setPixel32(99, 0, 0xFFFFFFFF); // ignored
    BitmapData opaque(4, 4, Transparency::Opaque, 0x000000);
    opaque.copyPixels(b, {0, 0, 4, 4}, {2, 2});
    EXPECT_EQ(opaque.getPixel32(3, 3) >> 24, 0xFFu);
    BitmapData dst(4, 4, Transparency::Transparent, 0);
    dst.copyPixels(b, {-1, -1, 3, 3}, {0, 0});
    EXPECT_EQ(dst.getPixel32(2, 2) >> 24, 0x80u); // source (1,1) lands at (2,2)
    EXPECT_TRUE(BitmapData(100000, 100000).empty());
    EXPECT_TRUE(BitmapData(-3, 5).empty());
    auto c = b.clone();
    b.dispose();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c->getPixel32(1, 1) >> 24, 0x80u);
}

TEST(Loader, DeliversLaterAndReportsErrors) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    std::string dir = ::testing::TempDir();
    std::string good = dir + "/veluna_loader_good.png", bad = dir + "/veluna_loader_bad.png";
    ASSERT_TRUE(ImageCodec::saveFile(*sample(), good));
    std::ofstream(bad) << "not a picture";
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {{good, true},
                 {bad, false},
                 {dir + "/missing.png", false},
                 {"https://example.invalid/x.png", false}};
    for (auto& c : cases) {
        auto loader = make<Loader>();
        int complete = 0, errors = 0;
        auto s1 = loader->on(Loader::COMPLETE, [&] { ++complete; });
        auto s2 = loader->on(Loader::IO_ERROR, [&] { ++errors; });
        loader->load(c.path);
        EXPECT_EQ(complete + errors, 0) << c.path; // never inside the call
        settle(loop, *loader);
        EXPECT_EQ(complete, c.ok ? 1 : 0) << c.path;
        EXPECT_EQ(errors, c.ok ? 0 : 1) << c.path;
        EXPECT_EQ(loader->loaded(), c.ok);
        if (c.ok) {
            EXPECT_EQ(loader->bitmapData()->width(), 16);
        }
    }
    // A newer load cancels the older one; the fetcher hook serves web addresses.
    Loader::fetcher = [&](const std::string&, Loader::FetchReply reply) {
        reply(*ImageCodec::encodePng(*sample()));
    };
    auto loader = make<Loader>();
    int complete = 0;
    auto s = loader->on(Loader::COMPLETE, [&] { ++complete; });
    loader->load(bad);
    loader->load("https://example.invalid/y.png");
    settle(loop, *loader);
    EXPECT_EQ(complete, 1);
    EXPECT_TRUE(loader->loaded());
    Loader::fetcher = nullptr;
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST(Loader, TellsArtworkFromPicturesByNameOrBody) {
    // The body decides when the name does not: a fetched address without ".svg" still loads as
    // artwork when its body is markup, whichever way the body reached the loader.
    EventLoop loop(EventLoop::ClockMode::Virtual);
    const std::string svg = "  <svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                            "<rect width='10' height='10' fill='#c04060'/></svg>";
    const std::vector<uint8_t> svgBytes(svg.begin(), svg.end());
    const std::vector<uint8_t> pngBytes = *ImageCodec::encodePng(*sample());
    struct Case {
        const char* name;
        bool fetched;
        bool artwork;
    };
    const Case cases[] = {
        {"https://example.invalid/art?look=3", true, true},
        {"https://example.invalid/ART.SVG#frame", true, true},
        {"https://example.invalid/face.png", true, false},
        {"", false, true},
        {"picture.png", false, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t>& body = c.artwork ? svgBytes : pngBytes;
        Loader::fetcher = [&](const std::string&, Loader::FetchReply reply) { reply(body); };
        auto loader = make<Loader>();
        if (c.fetched) loader->load(c.name);
        else loader->loadBytes(body, c.name);
        settle(loop, *loader);
        EXPECT_TRUE(loader->loaded()) << c.name << ": " << loader->error();
        EXPECT_EQ(loader->movieClip() != nullptr, c.artwork) << c.name;
        EXPECT_EQ(loader->bitmapData() != nullptr, !c.artwork) << c.name;
    }
    Loader::fetcher = nullptr;
}

TEST(Loader, WebPicturesHaveABudget) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    const std::vector<uint8_t> png = *ImageCodec::encodePng(*sample()); // 16 x 8: 512 bytes
    // The same picture claiming 4096 x 4096 in its header (256 MB decoded): refused unread.
    std::vector<uint8_t> huge = png;
    for (size_t at : {16u, 20u}) {
        huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x10, huge[at + 3] = 0;
    }
    std::vector<uint8_t> body = png;
    Loader::fetcher = [&](const std::string&, Loader::FetchReply reply) { reply(body); };
    const auto fetch = [&](const std::vector<uint8_t>& bytes) {
        body = bytes;
        auto loader = make<Loader>();
        loader->load("https://example.invalid/p.png");
        settle(loop, *loader);
        return loader;
    };
    auto refused = fetch(huge);
    EXPECT_FALSE(refused->loaded());
    EXPECT_NE(refused->error().find("4096 x 4096"), std::string::npos) << refused->error();

    // Three pictures fit a budget of three; the fourth is refused until one of them goes.
    const int64_t before = Loader::remoteBytesHeld();
    Loader::remoteBudgetBytes = before + 3 * 512;
    std::vector<std::shared_ptr<Loader>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(fetch(png));
        EXPECT_TRUE(held.back()->loaded()) << i << ": " << held.back()->error();
    }
    EXPECT_EQ(Loader::remoteBytesHeld(), before + 3 * 512);
    auto fourth = fetch(png);
    EXPECT_FALSE(fourth->loaded());
    held[0]->unload();
    held.pop_back(); // a loader that goes gives its share back too
    EXPECT_EQ(Loader::remoteBytesHeld(), before + 512);
    EXPECT_TRUE(fetch(png)->loaded());
    // Packaged pictures are not counted.
    auto packaged = make<Loader>();
    packaged->loadBytes(png, "local.png");
    loop.runReady();
    EXPECT_TRUE(packaged->loaded());
    EXPECT_EQ(Loader::remoteBytesHeld(), before + 512);
    held.clear();
    EXPECT_EQ(Loader::remoteBytesHeld(), before);

    // A picture being decoded holds its share from the start; one let go while it is decoded
    // gives it back and announces nothing, and the decoding no longer holds the clock.
    body = png;
    auto cancelled = make<Loader>();
    int announced = 0;
    auto s1 = cancelled->on(Loader::COMPLETE, [&] { ++announced; });
    auto s2 = cancelled->on(Loader::IO_ERROR, [&] { ++announced; });
    cancelled->load("https://example.invalid/p.png");
    loop.runReady(); // the fetch reply: the decoding starts
    if (cancelled->loading()) {
        EXPECT_EQ(Loader::remoteBytesHeld(), before + 512);
        EXPECT_EQ(loop.ioInFlight(), 1);
    }
    const bool wasLoading = cancelled->loading();
    cancelled->unload();
    EXPECT_EQ(Loader::remoteBytesHeld(), before);
    EXPECT_EQ(loop.ioInFlight(), 0);
    loop.runFor(100);
    EXPECT_EQ(announced, wasLoading ? 0 : 1);
    EXPECT_FALSE(cancelled->loaded());
    Loader::remoteBudgetBytes = Loader::MAX_REMOTE_BYTES;
    Loader::fetcher = nullptr;
}

TEST(Loader, WebArtworkIsBoundedBeforeItIsDrawn) {
    EventLoop loop(EventLoop::ClockMode::Virtual);
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' "
                             "xmlns:xlink='http://www.w3.org/1999/xlink' width='10' height='10'>";
    // Ten levels of ten <use> of the level below: 10^10 rectangles from 1.7 KB.
    std::string bomb = open + "<defs><rect id='l0' width='1' height='1'/>";
    for (int level = 1; level <= 10; ++level) {
        bomb += "<g id='l" + std::to_string(level) + "'>";
        for (int k = 0; k < 10; ++k)
            bomb += "<use xlink:href='#l" + std::to_string(level - 1) + "'/>";
        bomb += "</g>";
    }
    bomb += "</defs><use href='#l10'/></svg>";
    std::string deep = open, flood = open;
    for (size_t i = 0; i <= Loader::MAX_REMOTE_SVG_DEPTH; ++i) deep += "<g>";
    for (size_t i = 0; i <= Loader::MAX_REMOTE_SVG_DEPTH; ++i) deep += "</g>";
    deep += "</svg>";
    for (size_t i = 0; i < Loader::MAX_REMOTE_SVG_ELEMENTS; ++i) flood += "<rect/>";
    flood += "</svg>";
    // Within every count, yet slow to draw: eight wide blurs over a large canvas.
    std::string slow = "<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>"
                       "<filter id='b'><feGaussianBlur stdDeviation='80'/></filter>";
    for (int i = 0; i < 8; ++i)
        slow += "<rect filter='url(#b)' width='2048' height='2048' fill='#c04060'/>";
    slow += "</svg>";
    struct Case {
        const char* what;
        std::string svg;
        const char* error; // nullptr: shown
    } cases[] = {
        {"plain artwork", open + "<rect width='10' height='10' fill='#c04060'/></svg>", nullptr},
        {"a few uses",
         open + "<defs><circle id='c' r='2'/></defs><use href='#c'/><use href='#c'/></svg>",
         nullptr},
        {"nested uses", bomb, "expands"},
        {"a use of itself", open + "<g id='a'><use href='#a'/></g></svg>", "expands"},
        {"deep nesting", deep, "nested"},
        {"too many elements", flood, "too many elements"},
        {"too long", open + std::string(Loader::MAX_REMOTE_SVG_BYTES, ' ') + "</svg>", "too large"},
        {"slow to draw", slow, "to draw"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> body(c.svg.begin(), c.svg.end());
        Loader::fetcher = [&](const std::string&, Loader::FetchReply reply) { reply(body); };
        auto loader = make<Loader>();
        loader->load("https://example.invalid/panel");
        settle(loop, *loader);
        EXPECT_EQ(loader->loaded(), c.error == nullptr) << c.what << ": " << loader->error();
        if (c.error) {
            EXPECT_NE(loader->error().find(c.error), std::string::npos) << loader->error();
        }
        // The same text in hand (packaged artwork) is not bounded here.
        if (std::string_view(c.what) == "deep nesting") {
            auto local = make<Loader>();
            local->loadBytes(body, "local.svg");
            loop.runReady();
            EXPECT_TRUE(local->loaded()) << local->error();
        }
    }
    Loader::fetcher = nullptr;
}

TEST(LoaderPaths, PackagedPathsResolveAgainstTheConfigsFolder) {
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    };
    // Only a leading "configs/" is replaced by the root. An absolute path, a folder that merely
    // starts with the same letters, and any path under an empty root stay as they are.
    const Case cases[] = {
        {"", "configs/Veluna/makeups/blush.png", "configs/Veluna/makeups/blush.png"},
        {"/opt/veluna/configs", "configs/Veluna/makeups/blush.png",
         "/opt/veluna/configs/Veluna/makeups/blush.png"},
        {"/opt/veluna/configs", "/tmp/configs/a.png", "/tmp/configs/a.png"},
        {"/opt/veluna/configs", "configsx/a.png", "configsx/a.png"},
    };
    // The root is static, so it is put back at the end. EXPECT_EQ does not leave the test on a
    // failure, so the restoring line is still reached.
    const std::string saved = veluna::Loader::packageRoot;
    for (const auto& c : cases) {
        veluna::Loader::packageRoot = c.root;
        EXPECT_EQ(veluna::Loader::resolvePackaged(c.path), c.expected) << c.root << " " << c.path;
    }
    veluna::Loader::packageRoot = saved;
}

TEST(MovieClip, MissingOrCorruptArtworkFilesGiveAnErrorNotACrash) {
    std::string dir = ::testing::TempDir();
    std::string corrupt = dir + "/veluna_corrupt_art.svg", empty = dir + "/veluna_empty_art.svg";
    std::ofstream(corrupt) << "<svg xmlns='http://www.w3.org/2000/svg'><g id='frame1'><rect";
    // The braces matter: with parentheses this would declare a stream named `empty` instead of
    // creating the file.
    std::ofstream{empty};
    // The last path is the folder itself, which on some systems can be opened like a file but not
    // read.
    for (const std::string& path : {dir + "/veluna_missing_art.svg", corrupt, empty, dir}) {
        auto clip = MovieClip::loadFile(path);
        EXPECT_FALSE(clip) << path;
        EXPECT_FALSE(clip.error().empty()) << path;
    }
    std::remove(corrupt.c_str());
    std::remove(empty.c_str());
}
