#include "platform/display/Loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pugixml.hpp>

#include "platform/core/EventLoop.h"
#include "platform/core/Value.h"
#include "platform/display/ImageCodec.h"

namespace veluna {

Loader::Fetcher Loader::fetcher;

namespace {

constexpr size_t MAX_BYTES = size_t{64} * 1024 * 1024;

int64_t remoteHeld = 0; // the loop's thread only

bool isWebAddress(const std::string& s) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

bool looksLikeSvg(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Drops a query or fragment first, so "icon.SVG?v=2" is judged as "icon.svg".
    size_t q = lower.find_first_of("?#");
    if (q != std::string::npos) lower.resize(q);
    if (lower.ends_with(".svg")) return true;
    for (uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        // The first non-blank byte decides when the name does not. PNG starts with 0x89 and JPEG
        // with 0xFF, so neither is taken for markup.
        return b == '<';
    }
    return false;
}

// Runs `fn` later on the loop's thread (immediately only when no loop exists).
void later(std::function<void()> fn) {
    if (EventLoop* loop = EventLoop::instanceIfAny()) loop->post(std::move(fn));
    else fn();
}

// The one thread that decodes web pictures, in the order they arrive. It is started on first use
// and joined at exit; a job whose loader has gone or moved on is skipped.
class DecodeWorker {
public:
    static DecodeWorker& instance() {
        static DecodeWorker worker;
        return worker;
    }
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;
    ~DecodeWorker() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _cv.notify_one();
        if (_thread.joinable()) _thread.join();
    }
    void add(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _jobs.push_back(std::move(job));
            if (!_thread.joinable()) _thread = std::thread([this] { run(); });
        }
        _cv.notify_one();
    }

private:
    DecodeWorker() = default;
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _cv.wait(lock, [this] { return _stop || !_jobs.empty(); });
                if (_stop) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    }
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::function<void()>> _jobs;
    bool _stop = false;
    std::thread _thread;
};

// What the worker hands back: written once on the worker, read on the loop after `done`.
struct DecodeResult {
    std::atomic<bool> done{false};
    Expected<std::shared_ptr<BitmapData>> picture = Unexpected("not decoded");
};

// Draws web artwork once, off screen at its own size (within MAX_REMOTE_PIXELS), and refuses it
// when that takes longer than `limitMs`: it would cost about as much on every frame it is shown.
Expected<void> trialDraw(const std::vector<uint8_t>& text, double limitMs) {
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(text.data(), text.size(), &err);
    if (err) g_error_free(err);
    if (!handle) return Unexpected("web artwork does not read");
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || !(w >= 1) || !(h >= 1))
        w = h = 1024;
    const double area = w * h, most = double(Loader::MAX_REMOTE_PIXELS);
    const double scale = area > most ? std::sqrt(most / area) : 1.0;
    const int iw = std::clamp(int(std::ceil(w * scale)), 1, 2048);
    const int ih = std::clamp(int(std::ceil(h * scale)), 1, 2048);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport = {0, 0, double(iw), double(ih)};
    const auto start = std::chrono::steady_clock::now();
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (ms > limitMs)
        return Unexpected("web artwork takes " + std::to_string(int(ms)) + " ms to draw");
    return {};
}

} // namespace

// Lives on the loop's thread: the result the worker fills, the poll that picks it up and the I/O
// mark that holds the virtual clock meanwhile.
struct Loader::RemoteDecode {
    std::shared_ptr<DecodeResult> result = std::make_shared<DecodeResult>();
    std::string artwork; // web artwork being drawn on trial; empty for a picture
    Subscription poll;
    std::unique_ptr<EventLoop::IoScope> io;
};

// Null until a load has completed, and also when the content is an SVG clip.
std::shared_ptr<BitmapData> Loader::bitmapData() const {
    auto b = std::dynamic_pointer_cast<Bitmap>(_content);
    return b ? b->bitmapData() : nullptr;
}

std::shared_ptr<MovieClip> Loader::movieClip() const {
    return std::dynamic_pointer_cast<MovieClip>(_content);
}

int64_t Loader::remoteBudgetBytes = Loader::MAX_REMOTE_BYTES;
double Loader::remoteSvgDrawMs = Loader::MAX_REMOTE_SVG_DRAW_MS;

Expected<void> Loader::checkRemoteSvg(const std::vector<uint8_t>& text) {
    if (text.size() > MAX_REMOTE_SVG_BYTES) return Unexpected("web artwork is too large");
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_pi))
        return Unexpected("web artwork is not XML");
    // Elements and nesting, with the ids that <use> may refer to.
    std::unordered_map<std::string_view, pugi::xml_node> ids;
    size_t elements = 0;
    bool tooDeep = false;
    std::function<void(pugi::xml_node, size_t)> walk = [&](pugi::xml_node n, size_t depth) {
        if (depth > MAX_REMOTE_SVG_DEPTH) tooDeep = true;
        if (tooDeep || ++elements > MAX_REMOTE_SVG_ELEMENTS) return;
        if (const char* id = n.attribute("id").value(); *id) ids.emplace(id, n);
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) walk(c, depth + 1);
    };
    walk(doc.document_element(), 1);
    if (tooDeep) return Unexpected("web artwork is nested too deeply");
    if (elements > MAX_REMOTE_SVG_ELEMENTS) return Unexpected("web artwork has too many elements");
    // The element count once every <use> is expanded, each referred subtree counted once per use.
    std::unordered_map<const void*, size_t> expanded; // by subtree; SIZE_MAX while counting
    std::function<size_t(pugi::xml_node)> count = [&](pugi::xml_node n) -> size_t {
        auto [at, fresh] = expanded.emplace(n.internal_object(), SIZE_MAX);
        if (!fresh) return at->second; // SIZE_MAX: a cycle
        size_t total = 1;
        const auto add = [&](size_t k) {
            total = k >= MAX_REMOTE_SVG_ELEMENTS || total + k > MAX_REMOTE_SVG_ELEMENTS ? SIZE_MAX
                                                                                        : total + k;
        };
        if (std::string_view(n.name()) == "use") {
            std::string_view ref = n.attribute("href").value();
            if (ref.empty()) ref = n.attribute("xlink:href").value();
            if (ref.starts_with("#")) {
                if (auto target = ids.find(ref.substr(1)); target != ids.end())
                    add(count(target->second));
            }
        }
        for (pugi::xml_node c = n.first_child(); c && total != SIZE_MAX; c = c.next_sibling())
            if (c.type() == pugi::node_element) add(count(c));
        expanded[n.internal_object()] = total;
        return total;
    };
    if (count(doc.document_element()) == SIZE_MAX)
        return Unexpected("web artwork expands to too many elements");
    return {};
}

int64_t Loader::remoteBytesHeld() { return remoteHeld; }

Loader::~Loader() {
    releaseBudget();
    _decode.reset();
}

void Loader::releaseBudget() {
    remoteHeld -= _remoteBytes;
    _remoteBytes = 0;
}

void Loader::unload() {
    releaseBudget();
    _decode.reset();
    ++_generation;
    _loading = false;
    if (_content) removeChild(_content);
    _content.reset();
}

std::string Loader::packageRoot;

// With packageRoot "/opt/app", "configs/a/b.png" becomes "/opt/app/a/b.png". Paths without the
// prefix are returned unchanged.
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
            if (svg) {
                if (Expected<void> bounded = checkRemoteSvg(*body); !bounded)
                    return self->deliver(gen, nullptr, bounded.error());
            }
            self->decodeLater(gen, std::move(*body), svg, true);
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

void Loader::decodeLater(uint64_t gen, std::vector<uint8_t> bytes, bool svg, bool remote) {
    std::weak_ptr<Node> weak = weak_from_this();
    bool smooth = smoothing;
    // Decoding happens when the delivery runs, so a cancelled load costs nothing.
    later([weak, gen, svg, remote, smooth, bytes = std::move(bytes)]() mutable {
        auto self = std::static_pointer_cast<Loader>(weak.lock());
        if (!self || gen != self->_generation) return;
        if (svg) {
            if (remote && EventLoop::instanceIfAny())
                return self->decodeRemote(gen, std::move(bytes), 0, true);
            auto clip = MovieClip::fromSvg(std::string(bytes.begin(), bytes.end()));
            if (!clip) return self->deliver(gen, nullptr, clip.error());
            return self->deliver(gen, *clip, "");
        }
        int64_t cost = 0;
        if (remote) {
            int w = 0, h = 0;
            if (!ImageCodec::probeSize(bytes.data(), bytes.size(), &w, &h))
                return self->deliver(gen, nullptr, "not a PNG or JPEG picture");
            const int64_t pixels = int64_t(std::max(w, 0)) * std::max(h, 0);
            if (pixels > MAX_REMOTE_PIXELS)
                return self->deliver(gen, nullptr,
                                     "picture of " + std::to_string(w) + " x " + std::to_string(h) +
                                         " is larger than a web picture may be");
            cost = pixels * 4;
            if (remoteHeld + cost > remoteBudgetBytes)
                return self->deliver(gen, nullptr,
                                     "the web pictures shown already use their memory");
            if (EventLoop::instanceIfAny()) return self->decodeRemote(gen, std::move(bytes), cost);
        }
        auto data = ImageCodec::decode(bytes);
        if (!data) return self->deliver(gen, nullptr, data.error());
        self->_remoteBytes = cost;
        remoteHeld += cost;
        self->deliver(gen, std::make_shared<Bitmap>(*data, smooth), "");
    });
}

void Loader::decodeRemote(uint64_t gen, std::vector<uint8_t> bytes, int64_t cost, bool svg) {
    EventLoop* loop = EventLoop::instanceIfAny();
    // The share is held while decoding, so pictures in the worker's queue count against the budget.
    _remoteBytes = cost;
    remoteHeld += cost;
    _decode = std::make_shared<RemoteDecode>();
    _decode->io = std::make_unique<EventLoop::IoScope>(*loop);
    if (svg) _decode->artwork.assign(bytes.begin(), bytes.end());
    std::weak_ptr<DecodeResult> target = _decode->result;
    DecodeWorker::instance().add([target, svg, limit = remoteSvgDrawMs, bytes = std::move(bytes)] {
        if (target.expired()) return; // cancelled before its turn
        Expected<std::shared_ptr<BitmapData>> picture = std::shared_ptr<BitmapData>();
        if (!svg) picture = ImageCodec::decode(bytes);
        else if (Expected<void> drawn = trialDraw(bytes, limit); !drawn)
            picture = Unexpected(drawn.error());
        if (auto result = target.lock()) {
            result->picture = std::move(picture);
            result->done.store(true, std::memory_order_release);
        }
    });
    std::weak_ptr<Node> weak = weak_from_this();
    _decode->poll = loop->addPoller([weak, gen, smooth = smoothing] {
        auto self = std::static_pointer_cast<Loader>(weak.lock());
        if (!self || !self->_decode || gen != self->_generation) return;
        if (!self->_decode->result->done.load(std::memory_order_acquire)) return;
        // Ends this poll and the I/O mark (the loop calls a copy of its pollers, so this is safe).
        const std::shared_ptr<RemoteDecode> finished = std::move(self->_decode);
        auto picture = std::move(finished->result->picture);
        if (!picture) {
            self->releaseBudget();
            return self->deliver(gen, nullptr, picture.error());
        }
        if (!finished->artwork.empty()) {
            auto clip = MovieClip::fromSvg(finished->artwork);
            if (!clip) return self->deliver(gen, nullptr, clip.error());
            return self->deliver(gen, *clip, "");
        }
        self->deliver(gen, std::make_shared<Bitmap>(*picture, smooth), "");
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
