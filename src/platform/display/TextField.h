#pragma once
// A text node drawn with Pango. The box is width x height at the node's origin; with autoSize
// other than None the box follows the measured text (anchored at the left, centre or right).
// Measurements are in pixels and computed lazily after a change.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/Node.h"

namespace veluna {

enum class TextAlign { Left, Center, Right };
enum class AutoSize { None, Left, Center, Right };

struct TextFormat {
    std::string font = "Helvetica_55_Roman";
    double size = 12.0; // pixels
    uint32_t color = 0x000000;
    bool bold = false;
    TextAlign align = TextAlign::Left;
    double leading = 0.0; // extra pixels between lines
    bool operator==(const TextFormat&) const = default;
};

class TextField : public Node {
public:
    // Padding between the box and the text on every side, in pixels.
    static constexpr double GUTTER = 2.0;

    TextField();
    ~TextField() override;

    NodeKind kind() const override { return NodeKind::Text; }
    const char* typeName() const override { return "TextField"; }

    const std::string& text() const { return _text; }
    void setText(const std::string& t);
    const TextFormat& format() const { return _format; }
    void setFormat(const TextFormat& f);
    void setFont(const std::string& family);
    void setSize(double px);
    void setColor(uint32_t rgb);
    void setBold(bool b);
    void setAlign(TextAlign a);

    AutoSize autoSize() const { return _autoSize; }
    void setAutoSize(AutoSize a);
    bool wordWrap() const { return _wordWrap; }
    void setWordWrap(bool w);
    bool multiline() const { return _multiline; }
    void setMultiline(bool m);
    bool selectable = false;

    // The box (before the node's scale).
    double boxWidth() const;
    double boxHeight() const;
    void setWidth(double w) override;
    void setHeight(double h) override;
    // The laid-out text's size, without the gutter.
    double textWidth() const;
    double textHeight() const;
    int numLines() const;

    Rect contentBounds() const override;

    // For the renderer: the Pango markup-free layout parameters.
    struct Layout;
    const Layout& layout() const;

private:
    void invalidate();
    std::string _text;
    TextFormat _format;
    AutoSize _autoSize = AutoSize::None;
    bool _wordWrap = false;
    bool _multiline = false;
    double _boxWidth = 100.0;
    double _boxHeight = 100.0;
    mutable std::unique_ptr<Layout> _layout;
};

// The measured layout a TextField hands to the renderer.
struct TextField::Layout {
    double boxX = 0.0; // box position relative to the node origin (autoSize moves it)
    double boxWidth = 0.0;
    double boxHeight = 0.0;
    double textWidth = 0.0;
    double textHeight = 0.0;
    int lines = 0;
    double wrapWidth = -1.0;     // pixels, -1 for no wrapping
    std::string fontDescription; // Pango font description text
    std::string shownText;       // the text as drawn (line breaks removed unless multiline)
};

} // namespace veluna
