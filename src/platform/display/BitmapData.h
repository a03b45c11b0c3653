#pragma once
// An offscreen picture: width x height pixels stored as premultiplied 0xAARRGGBB words (rows of
// exactly `width` pixels), transparent or opaque. Opaque pictures keep alpha 255 through every
// operation. Pixel accessors speak unpremultiplied 0xAARRGGBB / 0xRRGGBB; coordinates outside the
// picture read 0 and write nothing. Sizes beyond MAX_SIDE or MAX_PIXELS (or not positive) give an
// empty picture (0 x 0) rather than a huge allocation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/BlendMode.h"
#include "platform/display/ColorMatrix.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/Matrix.h"
#include "platform/display/Rect.h"

namespace veluna {

class Node;

// Whether a picture keeps an alpha channel or stays opaque (alpha 255 through every operation).
enum class Transparency { Transparent, Opaque };

class BitmapData {
public:
    static constexpr int MAX_SIDE = 8192;
    static constexpr int64_t MAX_PIXELS = 8192LL * 8192LL;

    BitmapData(int width, int height, Transparency transparency = Transparency::Transparent,
               uint32_t fillColor = 0x00000000);
    static std::shared_ptr<BitmapData> create(int width, int height,
                                              Transparency transparency = Transparency::Transparent,
                                              uint32_t fillColor = 0x00000000) {
        return std::make_shared<BitmapData>(width, height, transparency, fillColor);
    }

    int width() const { return _width; }
    int height() const { return _height; }
    bool transparent() const { return _transparent; }
    bool empty() const { return _width == 0 || _height == 0; }
    Rect rect() const { return {0, 0, double(_width), double(_height)}; }
    // Raw premultiplied storage; stride in bytes is width * 4. Writable access counts as a change
    // of the pixels, so that caches keyed by the version never miss a direct write.
    uint32_t* data() {
        ++_version;
        return _pixels.data();
    }
    const uint32_t* data() const { return _pixels.data(); }
    int stride() const { return _width * 4; }
    // Incremented by every change of the pixels (caches compare it).
    uint64_t version() const { return _version; }
    void markChanged() { ++_version; }

    uint32_t getPixel(int x, int y) const;   // 0xRRGGBB
    uint32_t getPixel32(int x, int y) const; // 0xAARRGGBB
    void setPixel(int x, int y, uint32_t rgb);
    void setPixel32(int x, int y, uint32_t argb);
    // Fills the rectangle (clipped to the picture) with an unpremultiplied 0xAARRGGBB colour,
    // replacing what was there.
    void fillRect(const Rect& r, uint32_t argb);
    // Copies the source rectangle to destPoint, clipped on both sides; `mergeAlpha` composites
    // the source over the destination instead of replacing it. Source and destination may be
    // the same picture.
    void copyPixels(const BitmapData& source, const Rect& sourceRect, const Point& destPoint,
                    bool mergeAlpha = false);

    // Renders a node's subtree (the node's own placement and visibility ignored) or a
    // picture into this one through `m`, with an optional colour transform, blend mode and clip
    // rectangle (in this picture's pixels). Smoothing picks bilinear over nearest sampling for
    // pictures.
    void draw(const Node& source, const Matrix& m = {}, const ColorTransform* ct = nullptr,
              BlendMode mode = BlendMode::Normal, const Rect* clipRect = nullptr,
              bool smoothing = false);
    void draw(const BitmapData& source, const Matrix& m = {}, const ColorTransform* ct = nullptr,
              BlendMode mode = BlendMode::Normal, const Rect* clipRect = nullptr,
              bool smoothing = false);
    // Draws a camera frame (32-bit pixels, alpha ignored, stride in bytes) through `m`.
    // Smoothed quarter turns with scale whose result covers whole pixels take a fast path (one
    // resample into the picture).
    void drawFrame(const uint8_t* argb32, int w, int h, int strideBytes, const Matrix& m,
                   bool smoothing = true);
    // The general path of drawFrame (any transform); the fast path is checked against it.
    void drawFrameReference(const uint8_t* argb32, int w, int h, int strideBytes, const Matrix& m,
                            bool smoothing = true);

    // Box blur of the whole picture (or a rectangle of it): `quality` passes.
    void applyBlur(double blurX, double blurY, int quality = 1);
    void applyBlur(const Rect& r, double blurX, double blurY, int quality = 1);
    void colorTransform(const Rect& r, const ColorTransform& ct);
    void applyColorMatrix(const ColorMatrix& m);
    void applyColorMatrix(const Rect& r, const ColorMatrix& m);

    // The smallest rectangle holding every pixel that is not fully transparent (the whole picture
    // when opaque, empty when nothing shows); kept until the pixels change.
    Rect contentBounds() const;
    // Tells the picture that every pixel outside `r` is fully transparent, as a drawer that
    // cleared the picture and drew inside `r` knows: the next content box is looked for inside
    // `r` alone. Forgotten at the next change of the pixels.
    void setClearOutside(const Rect& r);

    std::shared_ptr<BitmapData> clone() const;
    // A copy with `ct` applied to every pixel. The last one is kept until the pixels change or a
    // different transform is asked for, so a tinted picture drawn every frame is transformed once.
    std::shared_ptr<const BitmapData> colorTransformed(const ColorTransform& ct) const;
    // Frees the pixels; the picture becomes 0 x 0.
    void dispose();

    // The mean unpremultiplied colour (0xRRGGBB) of a rectangle, clipped; 0 when empty.
    uint32_t averageColor(const Rect& r) const;

private:
    void forceOpaque();
    int _width = 0;
    int _height = 0;
    bool _transparent = true;
    std::vector<uint32_t> _pixels;
    uint64_t _version = 0;
    mutable uint64_t _boundsVersion = ~uint64_t(0);
    mutable Rect _bounds;
    uint64_t _clearOutsideVersion = ~uint64_t(0);
    Rect _clearOutside;
    mutable std::shared_ptr<const BitmapData> _transformed;
    mutable uint64_t _transformedVersion = ~uint64_t(0);
    mutable ColorTransform _transformedCt;
};

} // namespace veluna
