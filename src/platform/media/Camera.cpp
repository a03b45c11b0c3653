#include "platform/media/Camera.h"

#include <chrono>
#include <utility>

#include "platform/core/EventLoop.h"

namespace veluna {

// State the grab thread fills and the loop takes. `pending` holds a converted frame not yet
// delivered; `posted` says a delivery is queued on the loop, so at most one is.
struct Camera::Shared {
    std::mutex mutex;
    VideoFrame pending;
    bool hasPending = false;
    uint64_t replaced = 0;
    std::atomic<bool> posted{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{true};
};

namespace {

// A frame a source delivers ready: the mode's size, rows of at least its width in 4-byte pixels,
// all of them present.
bool fitsMode(const VideoFrame& f, int width, int height) {
    return f.width == width && f.height == height && f.stride >= width * 4 && f.stride % 4 == 0 &&
           f.pixels.size() >= size_t(f.stride) * size_t(height);
}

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
    _stillReady = false;
    if (restart) start();
}

bool Camera::start() {
    if (_running) return true;
    _loop = EventLoop::current();
    if (!_loop || !_source) return false;
    _source->requestMode(_width, _height, _fps);
    if (!_source->open()) return false;
    _running = true;
    if (_source->kind() == FrameSource::Kind::Device) {
        _shared = std::make_shared<Shared>();
        _grabber = std::thread([this] { grabLoop(); });
    } else {
        _timer = _loop->setInterval(1000.0 / _fps, [this] { tick(); });
    }
    return true;
}

void Camera::stop() {
    if (!_running) return;
    _running = false;
    _timer.reset();
    if (_shared) {
        _shared->stop = true;
        _shared->alive = false;
        if (_grabber.joinable()) _grabber.join();
        _shared.reset();
    }
    // A lent frame is the source's until it closes: keep a copy as the current frame.
    if (_lent) {
        _lent->copyTo(_front);
        _lent = nullptr;
    }
    if (_source) _source->close();
}

bool Camera::copyFrame(VideoFrame& out) const {
    const VideoFrame& current = currentFrame();
    if (current.empty()) return false;
    current.copyTo(out);
    return true;
}

void Camera::tick() {
    const double now = _loop->now();
    if (_source->deliversSensorFrames()) {
        // Read in place. A frame that does not fit the mode is dropped; the last one stays.
        VideoFrame* frame = _source->sensorFrame(_width, _height, _turn, now);
        if (!frame || !fitsMode(*frame, _width, _height)) return;
        _lent = frame;
    } else if (_source->kind() == FrameSource::Kind::Still) {
        // The picture never changes: convert it once, then only restamp it.
        if (!_stillReady) {
            if (!_source->read(_picture, now) ||
                !uprightToSensor(_picture, _width, _height, _turn, _scratch, _front))
                return;
            _stillReady = true;
            // Converted once: the intermediate pictures are not needed again.
            _scratch = SensorScratch{};
        }
    } else {
        if (!_source->read(_picture, now) ||
            !uprightToSensor(_picture, _width, _height, _turn, _scratch, _back))
            return;
        std::swap(_front, _back);
    }
    VideoFrame& front = _lent ? *_lent : _front;
    front.sequence = ++_sequence;
    front.timeMs = now;
    dispatch(VIDEO_FRAME);
}

void Camera::grabLoop() {
    // Runs on the grab thread: reads, converts into a private buffer, then swaps it into the
    // shared slot, replacing an undelivered frame.
    auto shared = _shared;
    VideoFrame work;
    SensorScratch scratch;
    cv::Mat picture;
    while (!shared->stop) {
        // A frame lent by the source is copied out: the loop reads `pending` on its own thread.
        const bool sensor = _source->deliversSensorFrames();
        const VideoFrame* lent =
            sensor ? _source->sensorFrame(_width, _height, _turn, 0.0) : nullptr;
        if (sensor ? !lent : !_source->read(picture, 0.0)) {
            std::this_thread::sleep_for(DEVICE_RETRY);
            if (!shared->stop) _source->open();
            continue;
        }
        if (lent) {
            if (!fitsMode(*lent, _width, _height)) continue;
            lent->copyTo(work);
        } else if (!uprightToSensor(picture, _width, _height, _turn, scratch, work)) {
            continue;
        }
        {
            std::lock_guard lock(shared->mutex);
            if (shared->hasPending) ++shared->replaced;
            std::swap(shared->pending, work);
            shared->hasPending = true;
        }
        // A loop that is no longer current is ending; posting to it would outlive it.
        if (EventLoop::current() != _loop) continue;
        if (!shared->posted.exchange(true)) {
            _loop->post([this, shared] {
                shared->posted = false;
                if (shared->alive) deliverPending();
            });
        }
    }
}

void Camera::deliverPending() {
    {
        std::lock_guard lock(_shared->mutex);
        if (!_shared->hasPending) return;
        std::swap(_front, _shared->pending);
        _shared->hasPending = false;
        _dropped = _shared->replaced;
    }
    _front.sequence = ++_sequence;
    _front.timeMs = _loop->now();
    dispatch(VIDEO_FRAME);
}

} // namespace veluna
