/*
 * Maps each blend mode to a fixed lowercase name; the results are string literals, so callers must
 * not free them.
 */
#include "platform/display/BlendMode.h"

namespace veluna {

const char* blendModeName(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal: return "normal";
    case BlendMode::Overlay: return "overlay";
    case BlendMode::Multiply: return "multiply";
    case BlendMode::Screen: return "screen";
    case BlendMode::Add: return "add";
    case BlendMode::Erase: return "erase";
    }
    // Reached only by a value outside the listed modes.
    return "normal";
}

} // namespace veluna
