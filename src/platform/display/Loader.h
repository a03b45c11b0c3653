#pragma once
// Loads a picture (PNG, JPEG) or an SVG artwork file and shows it as its only child. Delivery is
// always later, on the event loop's thread ("complete" or "ioError", never inside the call that
// started the load); a newer load or unload() cancels an older one. A file that is missing or does
// not decode leaves the loader empty and announces "ioError" with the reason as the event data.
// Web addresses (http:, https:) go through `fetcher`, which the app sets to its HTTP client; with
// no fetcher they fail with "ioError".
//
// A picture from a web address has a budget: it is refused ("ioError", before any pixel is
// decoded, from the size its header gives) when it has more than MAX_REMOTE_PIXELS pixels, or when
// the web pictures that loaders hold at that moment would come to more than remoteBudgetBytes
// decoded; a loader gives its share back when it unloads or goes. Artwork (SVG) from a web address
// is bounded before it is drawn: at most MAX_REMOTE_SVG_BYTES of text, MAX_REMOTE_SVG_ELEMENTS
// elements, MAX_REMOTE_SVG_DEPTH levels of nesting, and as many elements again once every <use>
// is expanded (a <use> that refers to itself, directly or not, is refused); and it is drawn once
// off screen on the worker thread below before it is shown, and refused when that takes longer
// than remoteSvgDrawMs (MAX_REMOTE_SVG_DRAW_MS unless a test sets another), as it would cost about
// that much on every frame.
//
// A web picture within its budget is decoded on a worker thread, so that a big panel does not
// stall the frames; its share of the budget is held from the start of the decoding, and the
// decoded picture is shown on the loop's thread, by the same delivery rules. The decoding counts
// as I/O in flight, so the virtual clock waits for it as it waits for the fetch.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/display/Bitmap.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Node.h"

namespace veluna {

class Loader : public Node {
public:
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* IO_ERROR = "ioError";

    // Answer of a fetch: the body, or why there is none.
    using FetchReply = std::function<void(Expected<std::vector<uint8_t>> body)>;
    // Starts fetching `url` and calls the reply once, on the loop's thread.
    using Fetcher = std::function<void(const std::string& url, FetchReply reply)>;
    static Fetcher fetcher;
    // Where relative paths that start with "configs/" are read from: the packaged configuration
    // folder the app was started with. Empty: relative to the working directory.
    static std::string packageRoot;
    // `path` with a leading "configs/" moved to packageRoot.
    static std::string resolvePackaged(const std::string& path);

    // A whole-screen picture on the largest profile fits (2048 x 2048, 16 MB decoded).
    static constexpr int64_t MAX_REMOTE_PIXELS = 2048LL * 2048LL;
    static constexpr int64_t MAX_REMOTE_BYTES = int64_t{256} * 1024 * 1024;
    static constexpr size_t MAX_REMOTE_SVG_BYTES = size_t{256} * 1024;
    static constexpr size_t MAX_REMOTE_SVG_ELEMENTS = 4000;
    static constexpr size_t MAX_REMOTE_SVG_DEPTH = 32;
    static constexpr double MAX_REMOTE_SVG_DRAW_MS = 100.0;
    static double remoteSvgDrawMs;
    // Whether SVG text from a web address is within the bounds above; why not when it is not.
    static Expected<void> checkRemoteSvg(const std::vector<uint8_t>& text);
    // The budget in force (MAX_REMOTE_BYTES unless a test sets a smaller one), and the decoded
    // bytes of the web pictures all loaders hold now.
    static int64_t remoteBudgetBytes;
    static int64_t remoteBytesHeld();

    Loader() = default;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader() override;
    const char* typeName() const override { return "Loader"; }

    // A path or a web address; `.svg` (case-insensitive, also a body starting with "<") loads
    // as artwork, everything else as a picture.
    void load(const std::string& pathOrUrl);
    // Shows bytes already in hand (same delivery rules).
    void loadBytes(std::vector<uint8_t> bytes, const std::string& nameHint = "");
    void unload();

    bool loading() const { return _loading; }
    bool loaded() const { return _content != nullptr; }
    const std::string& url() const { return _url; }
    const std::string& error() const { return _error; }
    // The loaded node: a Bitmap for a picture, a MovieClip for artwork; nullptr otherwise.
    const std::shared_ptr<Node>& content() const { return _content; }
    std::shared_ptr<BitmapData> bitmapData() const;
    std::shared_ptr<MovieClip> movieClip() const;

    // Smoothing of a loaded picture's Bitmap.
    bool smoothing = true;

private:
    void deliver(uint64_t generation, const std::shared_ptr<Node>& content,
                 const std::string& error);
    void decodeLater(uint64_t generation, std::vector<uint8_t> bytes, bool svg,
                     bool remote = false);
    void decodeRemote(uint64_t generation, std::vector<uint8_t> bytes, int64_t cost,
                      bool svg = false);
    void releaseBudget();
    struct RemoteDecode;
    std::shared_ptr<RemoteDecode> _decode; // the web picture being decoded off the loop
    uint64_t _generation = 0;
    int64_t _remoteBytes = 0; // this loader's share of remoteBytesHeld()
    bool _loading = false;
    std::string _url;
    std::string _error;
    std::shared_ptr<Node> _content;
};

} // namespace veluna
