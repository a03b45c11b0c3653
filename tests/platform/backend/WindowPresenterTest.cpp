#include "platform/backend/desktop/WindowPresenter.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <vector>

// Every allocation of the process, C and C++ alike (operator new ends in malloc), is counted
// while `counting` is on.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer owns malloc: it reports every allocation to a hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void onAllocation(const volatile void*, size_t) { count(); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
} // namespace
#else
// glibc lets a program replace malloc and reach its own through these.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

extern "C" {
void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
}
#endif

namespace veluna {
namespace {

// SDL's window-less dummy display: the software renderer and a window surface in memory.
class WindowPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

constexpr int W = 120, H = 200;

TEST_F(WindowPresenterTest, PresentingAllocatesNothingAfterWarmUp) {
    for (auto style : {WindowPresenter::Style::InPlace, WindowPresenter::Style::Reference}) {
        SCOPED_TRACE(style == WindowPresenter::Style::InPlace ? "in place" : "reference");
        WindowPresenter presenter;
        std::string error;
        WindowPresenter::Options options;
        options.style = style;
        ASSERT_TRUE(presenter.open("test", {W * 2, H * 2}, {W, H}, {W, H}, options, &error))
            << error;
        BitmapData frame(W, H, Transparency::Opaque, 0xFF000000);
        for (int i = 0; i < 3; ++i) presenter.present(frame);
        long perFrame = 0;
        for (int i = 0; i < 20; ++i) {
            // A moving picture: a different band every frame (drawn outside the count).
            frame.fillRect({0, double(i * 7 % H), double(W), 9}, 0xFF000000u | uint32_t(i * 9));
            allocations = 0;
            counting = true;
            presenter.present(frame);
            presenter.present(frame, i * 7 % H, 9);
            counting = false;
            perFrame = std::max(perFrame, allocations.load());
        }
        if (style == WindowPresenter::Style::InPlace) {
            EXPECT_EQ(perFrame, 0);
        }
    }
    // The count sees what is allocated while it is on.
    allocations = 0;
    counting = true;
    auto* kept = new std::vector<int>(64);
    counting = false;
    EXPECT_GE(allocations.load(), 2);
    delete kept;
}

// Only the rows said to have changed are written: the others keep what was shown before. A frame
// of another size than the picture is not shown at all.
TEST_F(WindowPresenterTest, WritesOnlyTheChangedRows) {
    WindowPresenter presenter;
    std::string error;
    ASSERT_TRUE(presenter.open("test", {W, H}, {W, H}, {W, H}, {}, &error)) << error;
    BitmapData red(W, H, Transparency::Opaque, 0xFFD02040),
        blue(W, H, Transparency::Opaque, 0xFF2040D0);
    presenter.present(red);
    presenter.present(blue, 50, 20);
    presenter.present(BitmapData(W / 2, H, Transparency::Opaque, 0xFF00FF00));
    std::shared_ptr<BitmapData> shown = presenter.readWindow();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width(), W);
    ASSERT_EQ(shown->height(), H);
    struct Case {
        int y;
        uint32_t colour;
    };
    for (const Case& c : {Case{0, 0xD02040}, Case{49, 0xD02040}, Case{50, 0x2040D0},
                          Case{69, 0x2040D0}, Case{70, 0xD02040}, Case{H - 1, 0xD02040}})
        for (int x : {0, W / 2, W - 1})
            EXPECT_EQ(shown->getPixel(x, c.y), c.colour) << x << "," << c.y;
}

// Handed a whole frame, the presenter writes only the rows from the first to the last that differ
// from what it shows, and sends nothing to the window when no row differs (unless the window lost
// its picture). The window shows the new frame in every case.
TEST_F(WindowPresenterTest, FindsTheChangedRowsItself) {
    struct Case {
        const char* name;
        int first, count; // the band painted in the new colour; count 0: nothing changed
        bool invalidated;
        uint64_t written;
        bool shown;
    };
    const Case cases[] = {
        {"unchanged", 0, 0, false, 0, false},
        {"unchanged, window exposed", 0, 0, true, 0, true},
        {"a band in the middle", 50, 20, false, 20, true},
        {"the first row", 0, 1, false, 1, true},
        {"the last row", H - 1, 1, false, 1, true},
        {"every row", 0, H, false, H, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPresenter presenter;
        std::string error;
        ASSERT_TRUE(presenter.open("test", {W, H}, {W, H}, {W, H}, {}, &error)) << error;
        BitmapData frame(W, H, Transparency::Opaque, 0xFFD02040);
        presenter.present(frame);
        const uint64_t written = presenter.writtenRows(), shown = presenter.shownFrames();
        if (c.count > 0)
            frame.fillRect({0, double(c.first), double(W), double(c.count)}, 0xFF2040D0);
        if (c.invalidated) presenter.invalidate();
        presenter.present(frame);
        EXPECT_EQ(presenter.writtenRows() - written, c.written);
        EXPECT_EQ(presenter.shownFrames() - shown, c.shown ? 1u : 0u);
        std::shared_ptr<BitmapData> window = presenter.readWindow();
        ASSERT_TRUE(window);
        for (int y : {0, c.first, c.first + c.count - 1, c.first + c.count, H - 1}) {
            if (y < 0 || y >= H) continue;
            const bool inBand = y >= c.first && y < c.first + c.count;
            EXPECT_EQ(window->getPixel(W / 2, y), inBand ? 0x2040D0u : 0xD02040u) << y;
        }
    }
}

} // namespace
} // namespace veluna
