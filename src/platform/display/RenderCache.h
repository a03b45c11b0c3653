#pragma once
// Internal to the display library: what the renderer keeps for a cacheAsBitmap node, and the
// signature of a subtree's drawing state that tells when the kept picture is stale.

#include <cstdint>
#include <memory>

#include "platform/display/BitmapData.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/Matrix.h"
#include "platform/display/Node.h"

namespace veluna {

struct RenderCache {
    uint64_t signature = 0;
    int x = 0, y = 0;
    std::unique_ptr<BitmapData> picture;
};

// A hash of everything that changes what `n`'s subtree draws through `toDevice` with `ct`.
uint64_t renderSignature(const Node& n, const Matrix& toDevice, const ColorTransform& ct);

} // namespace veluna
