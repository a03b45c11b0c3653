#pragma once
// A platform camera: frames from a FrameSource, delivered as the phone's sensor would (see
// SensorLayout.h) at the capture mode's size, announced on the event loop's thread by
// VIDEO_FRAME. Only the latest frame counts: a frame that arrives before the previous one was
// delivered replaces it (dropped, never queued). Frame buffers (two for files and stills, three
// for devices) are allocated with the first frame of a mode and reused.
//
// Devices are read by a grab thread that posts to the loop; video files and stills are driven by
// the loop's clock (a timer at the mode's rate), so a virtual clock makes them deterministic. A
// still picture is delivered again on every tick. Loop thread only, except the grab thread's
// own work. Stop a device camera (or destroy it) before its loop ends: the grab thread posts to
// that loop.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/EventDispatcher.h"
#include "platform/core/Subscription.h"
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

    Camera(std::string index, std::unique_ptr<FrameSource> source, SensorTurn turn);
    ~Camera() override;

    const std::string& index() const { return _index; }
    SensorTurn turn() const { return _turn; }
    // The capture mode: landscape width x height (e.g. 1280 x 720 or 640 x 480) and frame rate.
    // A running camera restarts in the new mode.
    void setMode(int width, int height, double fps);
    int width() const { return _width; }
    int height() const { return _height; }
    double fps() const { return _fps; }

    // Starts delivering frames on the current loop; false when the source cannot be opened.
    bool start();
    // Stops delivery and releases the source; a frame already posted is not delivered.
    void stop();
    bool running() const { return _running; }

    // The frame of the latest VIDEO_FRAME (empty before the first).
    const VideoFrame& currentFrame() const { return _lent ? *_lent : _front; }
    // Copies the current frame into `out`, reusing its buffer; false when there is none yet.
    bool copyFrame(VideoFrame& out) const;
    uint64_t deliveredFrames() const { return currentFrame().sequence; }
    // Frames read but replaced before they were delivered.
    uint64_t droppedFrames() const { return _dropped; }

private:
    struct Shared;
    void tick();
    void grabLoop();
    void deliverPending();

    std::string _index;
    std::unique_ptr<FrameSource> _source;
    SensorTurn _turn;
    int _width = DEFAULT_WIDTH;
    int _height = DEFAULT_HEIGHT;
    double _fps = DEFAULT_FPS;
    bool _running = false;
    EventLoop* _loop = nullptr;
    Subscription _timer;

    VideoFrame _front; // delivered, read by the loop
    VideoFrame _back;  // being filled
    // The source's own frame, current in place of _front while it lends sensor frames.
    VideoFrame* _lent = nullptr;
    bool _stillReady = false;
    SensorScratch _scratch;
    cv::Mat _picture;
    uint64_t _dropped = 0;
    uint64_t _sequence = 0;

    // Shared with the grab thread and with posted deliveries, which may outlive a stop().
    std::shared_ptr<Shared> _shared;
    std::thread _grabber;
};

} // namespace veluna
