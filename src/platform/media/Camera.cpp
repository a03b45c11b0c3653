#include "platform/media/Camera.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/core/EventLoop.h"

namespace veluna {

// State the camera thread fills and the loop takes. `pending` holds a made frame not yet
// delivered; `posted` says a delivery is queued on the loop, so at most one is. `tickDue` and
// `tickMs` carry the loop's latest tick to a thread that reads files and stills.
struct Camera::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<VideoFrame> pending;
    bool tickDue = false;
    double tickMs = 0.0;
    std::atomic<bool> posted{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{true};
};

// What making frames keeps from one frame to the next: the conversion's buffers, the picture
// read, and a still's one turned frame.
struct Camera::Work {
    SensorScratch scratch;
    cv::Mat picture;
    VideoFrame still;
};

namespace {

// A frame a source lends ready: the mode's size, rows of exactly its width in 4-byte pixels.
bool fitsMode(const VideoFrame& f, int width, int height) {
    return f.width == width && f.height == height && f.picture && f.picture->width() == width &&
           f.picture->height() == height && f.stride == f.picture->stride();
}

const VideoFrame NO_FRAME;

} // namespace

// A device that stops delivering is reopened after this pause.
constexpr auto DEVICE_RETRY = std::chrono::milliseconds(500);

Camera::Camera(std::string index, std::unique_ptr<FrameSource> source, SensorTurn turn)
    : _index(std::move(index)), _source(std::move(source)), _turn(turn) {}

Camera::~Camera() { stop(); }

void Camera::setMode(int width, int height, double fps) {
    if (width <= 0 || height <= 0) return;
    const bool restart = _running;
    if (restart) stop();
    _width = width;
    _height = height;
    _fps = fps > 0.0 && fps <= 240.0 ? fps : DEFAULT_FPS;
    _work.reset();
    if (restart) start();
}

bool Camera::start() {
    if (_running) return true;
    _loop = EventLoop::instanceIfAny();
    if (!_loop || !_source) return false;
    _source->requestMode(_width, _height, _fps);
    if (!_source->open()) return false;
    _running = true;
    const bool device = _source->kind() == FrameSource::Kind::Device;
    if (device || (_loop->clockMode() == EventLoop::ClockMode::Real && !_workOnLoop)) {
        _shared = std::make_shared<Shared>();
        _thread = std::thread([this, shared = _shared] { run(shared); });
    }
    if (!device) _timer = _loop->setInterval(1000.0 / _fps, [this] { tick(); });
    return true;
}

void Camera::stop() {
    if (!_running) return;
    _running = false;
    _timer.reset();
    if (_shared) {
        {
            std::lock_guard lock(_shared->mutex);
            _shared->stop = true;
            _shared->alive = false;
        }
        _shared->wake.notify_all();
        if (_thread.joinable()) _thread.join();
        _shared.reset();
    }
    // The current frame stays lent: it is the camera's (or shared with the source) and intact.
    if (_source) _source->close();
}

std::shared_ptr<BitmapData> Camera::framePicture() const {
    if (!_current || !_current->picture) return nullptr;
    // Shares ownership with the lent frame, so that the pool sees the surface holding it.
    return std::shared_ptr<BitmapData>(_current, _current->picture.get());
}

const VideoFrame& Camera::currentFrame() const { return _current ? *_current : NO_FRAME; }

bool Camera::copyFrame(VideoFrame& out) const {
    const VideoFrame& current = currentFrame();
    if (current.empty()) return false;
    current.copyTo(out);
    return true;
}

Camera::Made Camera::make(double timeMs, Work& work, std::shared_ptr<VideoFrame>& out) {
    if (_source->deliversSensorFrames()) {
        // Passed on as lent: the frame shares the source's pixels. A misfit is skipped.
        const VideoFrame* lent = _source->sensorFrame(_width, _height, _turn, timeMs);
        if (!lent) return Made::ReadFailed;
        if (!fitsMode(*lent, _width, _height)) return Made::Misfit;
        out = _pool.take();
        if (!out) return Made::Skipped;
        *out = *lent;
        return Made::Frame;
    }
    if (_source->kind() == FrameSource::Kind::Still) {
        // The picture never changes: turn it once, then lend the same pixels on every tick.
        if (work.still.empty()) {
            if (!_source->read(work.picture, timeMs)) return Made::ReadFailed;
            if (!uprightToSensor(work.picture, _width, _height, _turn, work.scratch, work.still))
                return Made::Misfit;
            // Turned once: the intermediate pictures are not needed again.
            work.scratch = SensorScratch{};
            work.picture.release();
        }
        out = _pool.take();
        if (!out) return Made::Skipped;
        *out = work.still;
        return Made::Frame;
    }
    if (!_source->read(work.picture, timeMs)) return Made::ReadFailed;
    out = _pool.take();
    if (!out) return Made::Skipped;
    // A frame last used for a source's or a still's pixels gets pixels of its own here: they are
    // shared, so allocate() leaves them alone.
    if (!uprightToSensor(work.picture, _width, _height, _turn, work.scratch, *out)) {
        out.reset();
        return Made::Misfit;
    }
    return Made::Frame;
}

void Camera::tick() {
    if (_shared) {
        // The camera thread reads the picture at this tick's time; a tick it has not yet taken
        // is replaced by this one.
        {
            std::lock_guard lock(_shared->mutex);
            _shared->tickDue = true;
            _shared->tickMs = _loop->now();
        }
        _shared->wake.notify_one();
        return;
    }
    if (!_work) _work = std::make_unique<Work>();
    std::shared_ptr<VideoFrame> frame;
    const Made made = make(_loop->now(), *_work, frame);
    if (made == Made::Frame) deliver(std::move(frame));
    else if (made == Made::Skipped) ++_dropped;
}

void Camera::run(const std::shared_ptr<Shared>& shared) {
    // The camera thread: reads, decodes and turns into a frame of the pool, then hands it to the
    // loop, replacing an undelivered frame.
    Work work;
    const bool device = _source->kind() == FrameSource::Kind::Device;
    while (!shared->stop) {
        double timeMs = 0.0;
        if (!device) {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->tickDue || shared->stop; });
            if (shared->stop) break;
            shared->tickDue = false;
            timeMs = shared->tickMs;
        }
        std::shared_ptr<VideoFrame> frame;
        const Made made = make(timeMs, work, frame);
        if (made == Made::ReadFailed && device) {
            std::this_thread::sleep_for(DEVICE_RETRY);
            if (!shared->stop) _source->open();
            continue;
        }
        if (made == Made::Skipped) ++_dropped;
        if (made == Made::Frame) publish(shared, std::move(frame));
    }
}

void Camera::publish(const std::shared_ptr<Shared>& shared, std::shared_ptr<VideoFrame> frame) {
    {
        std::lock_guard lock(shared->mutex);
        // The frame not yet taken goes back to the pool as this one replaces it.
        if (shared->pending) ++_dropped;
        shared->pending = std::move(frame);
    }
    // A loop that is no longer current is ending; posting to it would outlive it.
    if (EventLoop::instanceIfAny() != _loop) return;
    if (!shared->posted.exchange(true)) {
        _loop->post([this, shared] {
            shared->posted = false;
            if (shared->alive) deliverPending();
        });
    }
}

void Camera::deliverPending() {
    std::shared_ptr<VideoFrame> frame;
    {
        std::lock_guard lock(_shared->mutex);
        frame = std::move(_shared->pending);
    }
    if (frame) deliver(std::move(frame));
}

namespace {

// Reads one word of every cache line of the frame, in order. A new frame comes from memory (a
// device's buffer, or a picture made on another core); its readers walk it turned, down the
// sensor's columns, a stride across pages that the hardware cannot fetch ahead of, so that read
// cold every line would be a miss of its own. Read in order it streams in at the memory's speed
// and the turned reads find it cached.
void bringIntoCache(const VideoFrame& frame) {
    const uint8_t* p = frame.pixels();
    const size_t n = frame.byteCount();
    if (!p) return;
    constexpr size_t LINE = 64;
    uint32_t any = 0;
    for (size_t i = 0; i < n; i += LINE) {
        uint32_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        any |= word;
    }
    // Kept, so that the reads are not left out.
    asm volatile("" : : "r"(any));
}

} // namespace

void Camera::deliver(std::shared_ptr<VideoFrame> frame) {
    // The picture of the frame it replaces is unchanged (nobody writes a held picture): cached.
    if (!_current || _current->picture != frame->picture) bringIntoCache(*frame);
    // Stamped before anybody but the camera holds it.
    frame->sequence = ++_sequence;
    frame->timeMs = _loop->now();
    _current = std::move(frame);
    dispatch(VIDEO_FRAME);
}

} // namespace veluna
