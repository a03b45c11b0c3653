#pragma once
// A platform camera: frames from a FrameSource, delivered as the phone's sensor would (see
// SensorLayout.h) at the capture mode's size, announced on the event loop's thread by
// VIDEO_FRAME. Only the latest frame counts: a frame that is ready before the previous one was
// delivered replaces it (dropped, never queued).
//
// Frames are lent, not copied: they come from a pool of at most POOL_FRAMES (FramePool.h), are
// handed out by reference (frame(), framePicture()) and are recycled only when nobody holds them.
// A frame a reader keeps stays as delivered however many frames follow; when every frame is held
// the camera drops new ones instead of making more. Frames a source lends ready (as a phone's
// camera does) are passed on the same way, their pixels shared with the source.
//
// Where the work runs: on the real clock the camera's own thread reads, decodes and turns every
// frame (devices as fast as they deliver; video files and stills at the loop's timer at the
// mode's rate, read at the tick's time) and the loop only receives the ready frame. On a virtual
// clock the tick does that work itself, so that a run is reproducible frame for frame. A still
// picture is turned once and delivered again on every tick.
//
// Loop thread only, except the camera thread's own work. Stop a camera (or destroy it) before its
// loop ends: the camera thread posts to that loop.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/EventDispatcher.h"
#include "platform/core/Subscription.h"
#include "platform/media/FramePool.h"
#include "platform/media/FrameSource.h"
#include "platform/media/SensorLayout.h"
#include "platform/media/VideoFrame.h"

namespace veluna {

class EventLoop;

class Camera : public EventDispatcher {
public:
    static constexpr const char* VIDEO_FRAME = "videoFrame";
    static constexpr int DEFAULT_WIDTH = 640;
    static constexpr int DEFAULT_HEIGHT = 480;
    static constexpr double DEFAULT_FPS = 30.0;
    // The delivered frame, the one the video surface still shows, one pending and one being made.
    static constexpr size_t POOL_FRAMES = 4;

    Camera(std::string index, std::unique_ptr<FrameSource> source, SensorTurn turn);
    ~Camera() override;

    const std::string& index() const { return _index; }
    SensorTurn turn() const { return _turn; }
    // The capture mode: landscape width x height (e.g. 1280 x 720 or 640 x 480) and frame rate.
    // A running camera restarts in the new mode.
    void setMode(int width, int height, double fps);
    // Makes files and stills on the loop's tick on the real clock too, as on a virtual clock (the
    // way the camera worked before it had a thread for them; benches compare the two). Takes
    // effect at the next start().
    void setWorkOnLoop(bool onLoop) { _workOnLoop = onLoop; }
    int width() const { return _width; }
    int height() const { return _height; }
    double fps() const { return _fps; }

    // Starts delivering frames on the current loop; false when the source cannot be opened.
    bool start();
    // Stops delivery and releases the source; a frame already posted is not delivered. The last
    // frame stays current.
    void stop();
    bool running() const { return _running; }

    // The frame of the latest VIDEO_FRAME, lent (nullptr before the first): it stays intact for
    // as long as it is held.
    std::shared_ptr<const VideoFrame> frame() const { return _current; }
    // The same frame's picture for a video surface, holding the lent frame (nullptr before the
    // first).
    std::shared_ptr<BitmapData> framePicture() const;
    // The frame of the latest VIDEO_FRAME (empty before the first), valid until the next one.
    const VideoFrame& currentFrame() const;
    // Copies the current frame into `out`, reusing its buffer; false when there is none yet.
    bool copyFrame(VideoFrame& out) const;
    uint64_t deliveredFrames() const { return _sequence; }
    // Frames made but not delivered: replaced by a newer one before the loop took them, or not
    // made because every frame of the pool was held.
    uint64_t droppedFrames() const { return _dropped; }
    // Frames the pool has made so far (at most POOL_FRAMES).
    size_t pooledFrames() const { return _pool.size(); }

private:
    struct Shared;
    struct Work;
    enum class Made { Frame, ReadFailed, Misfit, Skipped };
    Made make(double timeMs, Work& work, std::shared_ptr<VideoFrame>& out);
    void tick();
    void run(const std::shared_ptr<Shared>& shared);
    void publish(const std::shared_ptr<Shared>& shared, std::shared_ptr<VideoFrame> frame);
    void deliverPending();
    void deliver(std::shared_ptr<VideoFrame> frame);

    std::string _index;
    std::unique_ptr<FrameSource> _source;
    SensorTurn _turn;
    int _width = DEFAULT_WIDTH;
    int _height = DEFAULT_HEIGHT;
    double _fps = DEFAULT_FPS;
    bool _running = false;
    bool _workOnLoop = false;
    EventLoop* _loop = nullptr;
    Subscription _timer;

    FramePool _pool{POOL_FRAMES};
    std::shared_ptr<const VideoFrame> _current;
    // The tick's own work state on a virtual clock (the camera thread keeps its own).
    std::unique_ptr<Work> _work;
    std::atomic<uint64_t> _dropped{0};
    uint64_t _sequence = 0;

    // Shared with the camera thread and with posted deliveries, which may outlive a stop().
    std::shared_ptr<Shared> _shared;
    std::thread _thread;
};

} // namespace veluna
