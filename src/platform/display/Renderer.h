#pragma once
// Draws a display tree into a BitmapData with Cairo: antialiased vectors, even-odd fills,
// pictures with nearest or bilinear sampling, text through Pango, SVG artwork through librsvg.
// Transform, alpha and colour transform combine down the tree by value. A node with a non-normal
// blend mode, filters or a mask is drawn on an offscreen layer covering only its device bounds,
// then composited. Hidden nodes and nodes used as masks are skipped.

#include <vector>

#include "platform/display/BitmapData.h"
#include "platform/display/Node.h"
#include "platform/display/PixelOps.h"

namespace veluna {

// What the renderer keeps for a node drawn from its cached picture (Node::cacheAsBitmap).
struct NodeRenderCache {
    std::shared_ptr<BitmapData> picture;
    // What the subtree drew when the picture was made, and where: the node's scale and turn on
    // the target, the fraction of a pixel of its position, and the picture's offset from the
    // node's whole-pixel position.
    uint64_t signature = 0;
    double a = 0, b = 0, c = 0, d = 0, fracX = 0, fracY = 0;
    int offsetX = 0, offsetY = 0;
    // A large box of fully opaque pixels in the picture (its own pixels; empty when none): what
    // lies beneath it on the target is hidden wherever the picture is painted. Looked for when
    // first needed after each drawing of the picture.
    bool opaqueKnown = false;
    pixel::Box opaque;
    // The picture's non-transparent columns per band of rows (pixel::contentSpans), so that the
    // paint reads only those; made when first needed after each drawing of the picture.
    bool spansKnown = false;
    std::vector<pixel::Box> spans;
    // Times the picture was drawn (a redraw means the cache missed).
    uint64_t redraws = 0;
};

class Renderer {
public:
    struct Options {
        // Clear the target to the Stage colour (opaque) before drawing a Stage root.
        bool clearToStageColor = true;
        // Paint each picture only over the device box of its non-transparent pixels; off, every
        // picture is painted over its whole area (the straightforward path, same pixels).
        bool clipPicturesToContent = true;
        // Resample an opaque camera picture that is turned by quarter turns (or not at all)
        // straight into the target; off, it goes through Cairo's general transform like any picture
        // (the reference the fast path is checked against).
        bool videoInPlace = true;
        // Leave the in-place camera picture undrawn where a kept picture painted after it is
        // opaque (an open menu, an opaque bar): those pixels are covered whatever lies beneath.
        // Off, the camera picture is drawn everywhere (the reference the skip is checked against).
        bool skipOccluded = true;
        // Composite a picture that is placed on whole pixels, neither scaled nor turned, straight
        // into the target over its non-transparent box; off, it goes through Cairo (the reference
        // the direct composite is checked against).
        bool picturesInPlace = true;
        // Resample a smoothed picture that asks for it (Bitmap::resampledDirectly), is scaled and
        // turned by quarter turns (or not at all) and whose outermost pixels are clear, straight
        // into the target over its non-transparent box, compositing it there; off, it goes through
        // Cairo's general transform (the reference the direct resample is checked against).
        bool scaledPicturesInPlace = true;
        // Draws the root scaled by this factor, so that a target smaller than the stage (a
        // desktop window showing the device screen at its own size) gets the screen drawn at the
        // target's resolution instead of drawn large and shrunk afterwards.
        double scale = 1.0;
    };

    // Renders `root` with `root`'s own placement applied (a Stage has none), on top of what the
    // target holds (cleared first when the root is a Stage and clearing is on).
    static void render(const Node& root, BitmapData& target);
    static void render(const Node& root, BitmapData& target, const Options& options);
    // Renders through `m` (the root's own placement ignored), with the options of BitmapData::draw.
    static void draw(const Node& source, BitmapData& target, const Matrix& m,
                     const ColorTransform* ct, BlendMode mode, const Rect* clipRect,
                     bool smoothing);
};

} // namespace veluna
