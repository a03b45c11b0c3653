/*
 * Follows pictures from pixels to encoded bytes and back, then through the loader and the artwork
 * reader, with much of the weight on bad input. Codec and artwork calls return their error
 * directly. The loader instead reports through events that arrive when the event loop runs, so its
 * tests create the loop first, subscribe, call load() and then run the loop.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/core/EventLoop.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"

using namespace veluna;

namespace {
// The left half is opaque red and the right half is half-transparent blue, so one picture covers
// both alpha cases.
std::shared_ptr<BitmapData> sample() {
    auto b = BitmapData::create(16, 8, true, 0);
    b->fillRect({0, 0, 8, 8}, 0xFFFF0000);
    b->fillRect({8, 0, 8, 8}, 0x800000FF);
    return b;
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
    auto b = BitmapData::create(32, 32, false, 0xFF3366CC);
    auto jpg = ImageCodec::encodeJpeg(*b);
    ASSERT_TRUE(jpg) << jpg.error();
    ASSERT_GT(jpg->size(), 100u);
    // A JPEG stream starts with the marker bytes FF D8.
    EXPECT_EQ((*jpg)[0], 0xFF);
    auto back = ImageCodec::decode(*jpg);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE((*back)->transparent());
    uint32_t p = (*back)->getPixel(16, 16);
    // JPEG is lossy even for a flat colour, so each channel may be off by a few steps.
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
    BitmapData b(4, 4, true, 0);
    b.setPixel32(1, 1, 0x80FF8000);
    uint32_t p = b.getPixel32(1, 1);
    EXPECT_EQ(p >> 24, 0x80u);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0x80, 1);
    EXPECT_EQ(b.getPixel32(-1, 99), 0u);
    b.setPixel32(99, 0, 0xFFFFFFFF); // ignored
    BitmapData opaque(4, 4, false, 0x000000);
    // Source (1,1) lands at (3,3), and whatever falls past the edge is clipped. Its alpha is 0x80,
    // but the target is opaque and has to stay at 0xFF.
    opaque.copyPixels(b, {0, 0, 4, 4}, {2, 2});
    EXPECT_EQ(opaque.getPixel32(3, 3) >> 24, 0xFFu);
    BitmapData dst(4, 4, true, 0);
    // Clipping the negative corner has to move the destination by the same amount; otherwise
    // source (1,1) would land at (1,1).
    dst.copyPixels(b, {-1, -1, 3, 3}, {0, 0});
    EXPECT_EQ(dst.getPixel32(2, 2) >> 24, 0x80u); // source (1,1) lands at (2,2)
    // 100000 x 100000 is ten billion pixels, more than 32 bits can count. The constructor cannot
    // return an error, so a refused size shows as an empty bitmap.
    EXPECT_TRUE(BitmapData(100000, 100000).empty());
    EXPECT_TRUE(BitmapData(-3, 5).empty());
    // The clone owns its pixels, so it still reads correctly after the source is disposed of.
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
    // The web address is expected to fail in this table, which runs before the test installs a
    // fetcher.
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
        loop.runReady();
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
    // The second load() comes before the loop runs, so the bad file's outcome must be dropped and
    // only the newer picture completes.
    loader->load(bad);
    loader->load("https://example.invalid/y.png");
    loop.runReady();
    EXPECT_EQ(complete, 1);
    EXPECT_TRUE(loader->loaded());
    // Cleared because the hook would otherwise outlive this test and hold a reference to its
    // locals.
    Loader::fetcher = nullptr;
    std::remove(good.c_str());
    std::remove(bad.c_str());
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
