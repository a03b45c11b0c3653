#pragma once
// How a node or a drawn picture combines with what lies below it.

namespace veluna {

enum class BlendMode {
    Normal,
    Overlay, // multiply where the picture below is darker than mid-grey, screen where lighter
    Multiply,
    Screen,
    Add,
    Erase, // removes the destination where the source is opaque
};

const char* blendModeName(BlendMode mode);

} // namespace veluna
