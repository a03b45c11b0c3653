#include "platform/display/Loader.h"

#include <algorithm>
#include <fstream>

#include "platform/core/EventLoop.h"
#include "platform/core/Value.h"
#include "platform/display/ImageCodec.h"

namespace veluna {

Loader::Fetcher Loader::fetcher;

namespace {

constexpr size_t MAX_BYTES = size_t{64} * 1024 * 1024;

bool isWebAddress(const std::string& s) {
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

bool looksLikeSvg(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t q = lower.find_first_of("?#");
    if (q != std::string::npos) lower.resize(q);
    if (lower.ends_with(".svg")) return true;
    for (uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        return b == '<';
    }
    return false;
}

// Runs `fn` later on the loop's thread (immediately only when no loop exists).
void later(std::function<void()> fn) {
    if (EventLoop* loop = EventLoop::current()) loop->post(std::move(fn));
    else fn();
}

} // namespace

std::shared_ptr<BitmapData> Loader::bitmapData() const {
    auto b = std::dynamic_pointer_cast<Bitmap>(_content);
    return b ? b->bitmapData() : nullptr;
}

std::shared_ptr<MovieClip> Loader::movieClip() const {
    return std::dynamic_pointer_cast<MovieClip>(_content);
}

void Loader::unload() {
    ++_generation;
    _loading = false;
    if (_content) removeChild(_content);
    _content.reset();
}

std::string Loader::packageRoot;

std::string Loader::resolvePackaged(const std::string& path) {
    static const std::string PREFIX = "configs/";
    if (packageRoot.empty() || path.compare(0, PREFIX.size(), PREFIX) != 0) return path;
    return packageRoot + "/" + path.substr(PREFIX.size());
}

void Loader::load(const std::string& pathOrUrl) {
    unload();
    _url = pathOrUrl;
    _error.clear();
    _loading = true;
    uint64_t gen = _generation;
    std::weak_ptr<Node> weak = weak_from_this();
    if (isWebAddress(pathOrUrl)) {
        if (!fetcher) {
            later([weak, gen] {
                if (auto self = std::static_pointer_cast<Loader>(weak.lock()))
                    self->deliver(gen, nullptr, "no fetcher for web addresses");
            });
            return;
        }
        fetcher(pathOrUrl, [weak, gen](Expected<std::vector<uint8_t>> body) {
            auto self = std::static_pointer_cast<Loader>(weak.lock());
            if (!self || gen != self->_generation) return;
            if (!body) {
                self->deliver(gen, nullptr, body.error().empty() ? "fetch failed" : body.error());
                return;
            }
            bool svg = looksLikeSvg(self->_url, *body);
            self->decodeLater(gen, std::move(*body), svg);
        });
        return;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    std::ifstream in(resolvePackaged(pathOrUrl), std::ios::binary);
    if (!in) {
        error = "cannot open " + pathOrUrl;
    } else {
        in.seekg(0, std::ios::end);
        std::streamoff n = in.tellg();
        if (n < 0 || size_t(n) > MAX_BYTES) {
            error = "bad file size: " + pathOrUrl;
        } else {
            bytes.resize(size_t(n));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()), n);
            if (!in) error = "cannot read " + pathOrUrl;
        }
    }
    if (!error.empty()) {
        later([weak, gen, error] {
            if (auto self = std::static_pointer_cast<Loader>(weak.lock()))
                self->deliver(gen, nullptr, error);
        });
        return;
    }
    bool svg = looksLikeSvg(pathOrUrl, bytes);
    decodeLater(gen, std::move(bytes), svg);
}

void Loader::loadBytes(std::vector<uint8_t> bytes, const std::string& nameHint) {
    unload();
    _url = nameHint;
    _error.clear();
    _loading = true;
    bool svg = looksLikeSvg(nameHint, bytes);
    decodeLater(_generation, std::move(bytes), svg);
}

void Loader::decodeLater(uint64_t gen, std::vector<uint8_t> bytes, bool svg) {
    std::weak_ptr<Node> weak = weak_from_this();
    bool smooth = smoothing;
    // Decoding happens when the delivery runs, so a cancelled load costs nothing.
    later([weak, gen, svg, smooth, bytes = std::move(bytes)] {
        auto self = std::static_pointer_cast<Loader>(weak.lock());
        if (!self || gen != self->_generation) return;
        if (svg) {
            auto clip = MovieClip::fromSvg(std::string(bytes.begin(), bytes.end()));
            if (!clip) return self->deliver(gen, nullptr, clip.error());
            return self->deliver(gen, *clip, "");
        }
        auto data = ImageCodec::decode(bytes);
        if (!data) return self->deliver(gen, nullptr, data.error());
        self->deliver(gen, std::make_shared<Bitmap>(*data, smooth), "");
    });
}

void Loader::deliver(uint64_t gen, const std::shared_ptr<Node>& content, const std::string& error) {
    if (gen != _generation) return;
    _loading = false;
    if (!content) {
        _error = error.empty() ? "load failed" : error;
        Event e(IO_ERROR, false, _error);
        dispatch(e);
        return;
    }
    _content = content;
    addChild(content);
    Event e(COMPLETE, false);
    dispatch(e);
}

} // namespace veluna
