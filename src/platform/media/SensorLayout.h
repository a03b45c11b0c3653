#pragma once
// How a phone sensor delivers the upright scene, and the conversion of an upright picture to a
// sensor frame of the capture mode.
//
// Back camera, and front camera with SDK level above 99: the upright scene turned 90 degrees
// counter-clockwise. Front camera with SDK level 99 or below: turned 90 degrees clockwise. Front
// frames are not mirrored (the app mirrors them).

#include <opencv2/core.hpp>

#include "platform/media/VideoFrame.h"

namespace veluna {

enum class CameraFacing { Back, Front };
enum class SensorTurn { CounterClockwise, Clockwise };

SensorTurn sensorTurnFor(CameraFacing facing, int sdkLevel);

// Intermediate pictures of the conversion, kept by the caller so their buffers are reused.
struct SensorScratch {
    cv::Mat scaled;
    cv::Mat turned;
};

// Writes the upright BGR (or BGRA / grey) picture into `out` as a `modeWidth` x `modeHeight`
// landscape sensor frame: the picture is centre-cropped to the portrait aspect
// modeHeight : modeWidth, scaled to it and turned by `turn`. `scratch` and `out` keep their
// buffers between calls (`out`'s picture while nobody else holds it). Returns false (and leaves
// `out` alone) for an empty picture or mode.
bool uprightToSensor(const cv::Mat& upright, int modeWidth, int modeHeight, SensorTurn turn,
                     SensorScratch& scratch, VideoFrame& out);

} // namespace veluna
