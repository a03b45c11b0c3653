#pragma once
// The face mesh's own face detector: a network that scores 896 fixed anchor boxes of a square
// 128 x 128 picture and refines each (box and six key points), for faces near the camera.
//
// Input: a colour or grey frame (TrackerImage layout) and the square part of it to look in
// (tracker-frame pixels; parts outside the frame read as black). Output: the face boxes whose score
// passes MIN_SCORE, in tracker-frame pixels, most confident first, overlapping ones merged
// (weighted by score). A box is square-ish around the face from the brows to the chin, as the
// detector was trained; the key points are the eyes, the nose tip, the mouth and the ears.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

class Network;
struct TrackerImage;

class ShortRangeDetector {
public:
    static constexpr const char* DETECTOR_FILE = "face_detection_short_range.tflite";
    static constexpr double MIN_SCORE = 0.5;

    struct Hit {
        RectF box;
        std::array<PointF, 6> keys{}; // eye (smaller x), eye, nose tip, mouth, ear, ear
        double score = 0.0;
    };

    // Loads the detector from the mesh's model folder; an error when the file is missing, damaged
    // or not this detector (input 128 x 128 x 3, outputs 896 x 16 and 896 x 1).
    static Expected<std::unique_ptr<ShortRangeDetector>> load(const std::string& folder);
    ShortRangeDetector(const ShortRangeDetector&) = delete;
    ShortRangeDetector& operator=(const ShortRangeDetector&) = delete;
    ~ShortRangeDetector();

    // The faces in the square `where` of `frame`; empty when none passes or the network fails.
    const std::vector<Hit>& detect(const TrackerImage& frame, const RectF& where);

private:
    ShortRangeDetector() = default;
    std::unique_ptr<Network> _net;
    std::vector<PointF> _anchors; // centres in units of the input side
    std::vector<unsigned char> _patch;
    std::vector<Hit> _candidates;
    std::vector<Hit> _hits;
};

} // namespace veluna
