#pragma once
// Loads a picture (PNG, JPEG) or an SVG artwork file and shows it as its only child. Delivery is
// always later, on the event loop's thread ("complete" or "ioError", never inside the call that
// started the load); a newer load or unload() cancels an older one. A file that is missing or does
// not decode leaves the loader empty and announces "ioError" with the reason as the event data.
// Web addresses (http:, https:) go through `fetcher`, which the app sets to its HTTP client; with
// no fetcher they fail with "ioError".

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
    void deliver(uint64_t generation, std::shared_ptr<Node> content, std::string error);
    void decodeLater(uint64_t generation, std::vector<uint8_t> bytes, bool svg);
    uint64_t _generation = 0;
    bool _loading = false;
    std::string _url;
    std::string _error;
    std::shared_ptr<Node> _content;
};

} // namespace veluna
