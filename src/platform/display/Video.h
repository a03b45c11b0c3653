#pragma once
// Shows the latest camera frame, stretched to the node's video size (width x height given at
// construction, like a video surface). The frame buffer is allocated once per size and reused; a
// camera calls setFrame on the loop's thread for every new frame. Its placement matrix (setMatrix)
// maps video pixels to the parent, as a video surface's transform does.

#include <cstdint>
#include <memory>

#include "platform/display/BitmapData.h"
#include "platform/display/Node.h"

namespace veluna {

class Video : public Node {
public:
    static constexpr const char* FRAME = "videoFrame";

    Video(int videoWidth = 320, int videoHeight = 240);

    NodeKind kind() const override { return NodeKind::Video; }
    const char* typeName() const override { return "Video"; }
    bool interactive() const override { return false; }

    int videoWidth() const { return _videoWidth; }
    int videoHeight() const { return _videoHeight; }
    bool smoothing = true;

    // Copies a 32-bit frame (alpha ignored; stride in bytes). nullptr or a bad size clears it.
    void setFrame(const uint8_t* argb32, int w, int h, int strideBytes);
    // Shares a frame picture instead of copying it.
    void setFrame(std::shared_ptr<BitmapData> frame);
    void clear();
    // The current frame (nullptr before the first); its size is the camera's, not the surface's.
    const std::shared_ptr<BitmapData>& frame() const { return _frame; }
    uint64_t frameCount() const { return _frameCount; }

    Rect contentBounds() const override {
        return {0, 0, double(_videoWidth), double(_videoHeight)};
    }

private:
    int _videoWidth;
    int _videoHeight;
    std::shared_ptr<BitmapData> _frame;
    uint64_t _frameCount = 0;
};

} // namespace veluna
