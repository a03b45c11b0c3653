#pragma once
// Shows a shared BitmapData at the node's origin. Several Bitmaps may share one picture.

#include <memory>

#include "platform/display/BitmapData.h"
#include "platform/display/Node.h"

namespace veluna {

class Bitmap : public Node {
public:
    Bitmap() = default;
    explicit Bitmap(std::shared_ptr<BitmapData> data, bool smoothing = false)
        : smoothing(smoothing), _data(std::move(data)) {}

    NodeKind kind() const override { return NodeKind::Bitmap; }
    const char* typeName() const override { return "Bitmap"; }
    bool interactive() const override { return false; }

    const std::shared_ptr<BitmapData>& bitmapData() const { return _data; }
    void setBitmapData(std::shared_ptr<BitmapData> data) { _data = std::move(data); }
    bool smoothing = false;
    // A picture redrawn every frame below the screen's resolution (a warped makeup layer): smoothed
    // and placed by quarter turns, the renderer resamples it straight into the target (see
    // Renderer::Options::scaledPicturesInPlace). Other pictures keep Cairo's filtered drawing,
    // which is the faster and the finer way for the large, reduced pictures of the rest.
    bool resampledDirectly = false;
    // Composited keeping the lightness detail of what lies below (pixel::overRowKeepingLightness,
    // about the mean lightness under the picture) where the render draws the picture straight
    // into its target; elsewhere, and when false, the normal operator.
    bool keepsLightness = false;

    // Uses the full picture size, so transparent margins count, unlike in
    // BitmapData::contentBounds. Without a picture the bounds are empty.
    Rect contentBounds() const override {
        return _data ? Rect{0, 0, double(_data->width()), double(_data->height())} : Rect{};
    }

private:
    std::shared_ptr<BitmapData> _data;
};

} // namespace veluna
