#pragma once
// Multi-frame artwork with named parts, loaded from one SVG file (user units are pixels; the
// root's width, height and viewBox only give the artwork's nominal size):
// - a group whose element children include groups with ids "frame1", "frame2", ... is a
//   multi-frame node: those groups are its frames (in number order), and its other children show
//   on every frame, in document order;
// - any other group with an id is a named part: a MovieClip (of one frame, or of several as
//   above) whose name is the id, reachable with getChildByName / findByName;
// - runs of unnamed elements are drawn as ArtworkPiece nodes.
// A group's transform attribute becomes its node's placement. Gradients, patterns and other
// definitions (<defs>, <style>) of the file are available to every piece.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/display/Node.h"

namespace veluna {

// One independently drawn piece of SVG (opaque to the rest of the display code).
class ArtworkPiece : public Node {
public:
    struct Document;
    explicit ArtworkPiece(std::shared_ptr<Document> doc);
    ~ArtworkPiece() override;

    NodeKind kind() const override { return NodeKind::Artwork; }
    const char* typeName() const override { return "Shape"; }
    bool interactive() const override { return false; }
    Rect contentBounds() const override;
    const std::shared_ptr<Document>& document() const { return _doc; }

private:
    std::shared_ptr<Document> _doc;
};

class MovieClip : public Node {
public:
    MovieClip();
    ~MovieClip() override;

    const char* typeName() const override { return "MovieClip"; }

    // Parses SVG text; an error for text that is not a usable SVG. A parsed clip is never null.
    static Expected<std::shared_ptr<MovieClip>> fromSvg(const std::string& svgText);
    static Expected<std::shared_ptr<MovieClip>> loadFile(const std::string& path);

    // 1-based. Frames out of range clamp to the first / last frame.
    int currentFrame() const { return _current; }
    int totalFrames() const { return static_cast<int>(_frames.size()); }
    void gotoAndStop(int frame);
    // Named frames by their group id ("frame2" is frame 2); false when there is none.
    bool gotoAndStop(const std::string& frameLabel);
    void stop() {}

    // Nominal size from the root element (0 when the file gives none).
    double artworkWidth() const { return _artWidth; }
    double artworkHeight() const { return _artHeight; }

    // Builds frames by hand: each frame is a list of nodes; `common` nodes show on every frame
    // at their index in `layout` order (used by the SVG reader, also handy in code).
    struct FrameEntry {
        std::shared_ptr<Node> node;
        int frame = 0; // 0 = every frame, otherwise the 1-based frame that shows it
    };
    void setFrames(std::vector<FrameEntry> layout, int frameCount);

private:
    void showFrame();
    std::vector<FrameEntry> _layout;
    std::vector<int> _frames; // frame numbers 1..n (size = totalFrames)
    int _current = 1;
    double _artWidth = 0.0;
    double _artHeight = 0.0;
    friend class SvgReader;
};

} // namespace veluna
