#pragma once
// Internal to the display library: one parsed SVG piece, drawn by the renderer through librsvg.
// Cairo and librsvg types are only forward-declared here.

#include <string>

#include "platform/display/MovieClip.h"
#include "platform/display/Rect.h"

struct _cairo;
struct _RsvgHandle; // NOLINT(bugprone-reserved-identifier): librsvg's own name for its handle

namespace veluna {

struct ArtworkPiece::Document {
    // Parses a complete SVG document whose user units are pixels; `ok()` tells whether it did.
    explicit Document(const std::string& svgText);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool ok() const { return _handle != nullptr; }
    // Ink bounds in the piece's own space.
    Rect bounds() const { return _bounds; }
    // Draws at the cairo context's current transform.
    void render(_cairo* cr) const;

private:
    _RsvgHandle* _handle = nullptr;
    Rect _bounds;
};

} // namespace veluna
