#pragma once
// Where a camera's pictures come from: a V4L2 device, a video file or a still picture. A source
// reads upright pictures (BGR, any size); the Camera turns them into sensor frames. A source that
// makes sensor frames itself (as a phone's camera does) lends them ready instead.

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "platform/media/SensorLayout.h"
#include "platform/media/VideoFrame.h"

namespace veluna {

class FrameSource {
public:
    enum class Kind { Device, VideoFile, Still };

    virtual ~FrameSource() = default;
    virtual Kind kind() const = 0;
    // Opens the source (again); false when it cannot deliver pictures.
    virtual bool open() = 0;
    virtual void close() = 0;
    // The next upright picture. A device blocks until one arrives; a video file returns the
    // picture at `timeMs` of playback (looping at its end); a still returns its one picture.
    // False when no picture could be read.
    virtual bool read(cv::Mat& upright, double timeMs) = 0;
    // Asks a device for a capture size and rate (a hint; files and stills ignore it).
    virtual void requestMode(int /*width*/, int /*height*/, double /*fps*/) {}

    // True for a source that makes sensor frames itself, as a phone's camera does: the camera
    // then takes them through sensorFrame(), and read() is unused.
    virtual bool deliversSensorFrames() const { return false; }
    // The frame at `timeMs` (timing as read()) as the sensor delivers it: `modeWidth` x
    // `modeHeight`, turned by `turn`. The camera lends its picture on without copying it, so the
    // source must not write a picture it has handed out while anybody else holds it (its
    // use_count() is above 1); it makes a new one instead. The frame itself is read at once and
    // may change at the next call. nullptr when no frame could be read.
    virtual const VideoFrame* sensorFrame(int /*modeWidth*/, int /*modeHeight*/,
                                          SensorTurn /*turn*/, double /*timeMs*/) {
        return nullptr;
    }

    // A V4L2 device for "/dev/videoN", a still for picture file names (.png, .jpg, .jpeg, .bmp,
    // .webp, .tif, .tiff), otherwise a video file. Never null; open() tells whether it works.
    static std::unique_ptr<FrameSource> fromName(const std::string& name);
};

} // namespace veluna
