/*
 * Keeps a text field's settings and measures them with Pango on demand. Setters that affect the
 * measurement drop the cached Layout, and the size getters and contentBounds go through layout(),
 * which rebuilds it when missing. Several changes in a row therefore cost one measurement, at the
 * next read. A reference taken from layout() lasts only until the next such setter, which destroys
 * the object behind it.
 */
#include "platform/display/TextField.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

#include "platform/display/Fonts.h"

namespace veluna {

namespace {

// One measuring context for the thread that lays out text (the loop's).
PangoContext* measuringContext() {
    thread_local PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* o = cairo_font_options_create();
        // Hinting is off so that glyph metrics are not rounded to whole pixels. Pango copies the
        // options, so they can be destroyed here; the context itself is kept for later calls on
        // this thread.
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        return c;
    }();
    return ctx;
}

} // namespace

TextField::TextField() = default;
TextField::~TextField() = default;

void TextField::invalidate() { _layout.reset(); }

void TextField::setText(const std::string& t) {
    if (t == _text) return;
    _text = t;
    invalidate();
}

void TextField::setFormat(const TextFormat& f) {
    _format = f;
    invalidate();
}

void TextField::setFont(const std::string& family) {
    _format.font = family;
    invalidate();
}

void TextField::setSize(double px) {
    // std::clamp would let NaN through, so non-finite sizes are caught first and become 12.
    _format.size = std::isfinite(px) ? std::clamp(px, 0.0, 2048.0) : 12.0;
    invalidate();
}

// Layout holds no colour, so the cached measurement stays valid.
void TextField::setColor(uint32_t rgb) { _format.color = rgb & 0xFFFFFF; }

void TextField::setBold(bool b) {
    _format.bold = b;
    invalidate();
}

void TextField::setAlign(TextAlign a) {
    _format.align = a;
    invalidate();
}

void TextField::setAutoSize(AutoSize a) {
    _autoSize = a;
    invalidate();
}

void TextField::setWordWrap(bool w) {
    _wordWrap = w;
    invalidate();
}

void TextField::setMultiline(bool m) {
    _multiline = m;
    invalidate();
}

void TextField::setWidth(double w) {
    if (!std::isfinite(w)) return;
    // The given width includes the node's scale, the stored one does not: 200 at scaleX 2 or -2
    // gives 100. The 1e-12 floor avoids dividing by zero.
    _boxWidth = std::max(0.0, w / std::max(std::abs(scaleX()), 1e-12));
    invalidate();
}

void TextField::setHeight(double h) {
    if (!std::isfinite(h)) return;
    _boxHeight = std::max(0.0, h / std::max(std::abs(scaleY()), 1e-12));
    invalidate();
}

double TextField::boxWidth() const { return layout().boxWidth; }
double TextField::boxHeight() const { return layout().boxHeight; }
double TextField::textWidth() const { return layout().textWidth; }
double TextField::textHeight() const { return layout().textHeight; }
int TextField::numLines() const { return layout().lines; }

Rect TextField::contentBounds() const {
    const Layout& L = layout();
    return {L.boxX, 0, L.boxWidth, L.boxHeight};
}

const TextField::Layout& TextField::layout() const {
    if (_layout) return *_layout;
    auto L = std::make_unique<Layout>();
    FontFace face = Fonts::resolve(_format.font, _format.bold);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, face.family.c_str());
    pango_font_description_set_weight(fd, PangoWeight(face.weight));
    pango_font_description_set_absolute_size(fd, std::max(_format.size, 1.0) * PANGO_SCALE);
    char* desc = pango_font_description_to_string(fd);
    L->fontDescription = desc;
    g_free(desc);

    L->shownText = _text;
    std::replace(L->shownText.begin(), L->shownText.end(), '\r', '\n');
    // A 100 pixel box leaves 96 for text. The floor of 1 keeps narrow boxes wrapping, since zero
    // or less means no wrapping below.
    if (_wordWrap) L->wrapWidth = std::max(1.0, _boxWidth - 2 * GUTTER);

    PangoLayout* pl = pango_layout_new(measuringContext());
    pango_layout_set_font_description(pl, fd);
    pango_font_description_free(fd);
    if (L->wrapWidth > 0) {
        pango_layout_set_width(pl, int(L->wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(pl, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_spacing(pl, int(_format.leading * PANGO_SCALE));
    pango_layout_set_text(pl, L->shownText.c_str(), int(L->shownText.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(pl, nullptr, &logical);
    // Pango reports one line even for empty text, so the empty case is forced to zero; an
    // auto-sized empty field is then 4 pixels high.
    L->lines = _text.empty() ? 0 : pango_layout_get_line_count(pl);
    g_object_unref(pl);
    L->textWidth = _text.empty() ? 0 : logical.width;
    L->textHeight = _text.empty() ? 0 : logical.height;

    L->boxWidth = _boxWidth;
    L->boxHeight = _boxHeight;
    if (_autoSize != AutoSize::None) {
        if (!_wordWrap) L->boxWidth = L->textWidth + 2 * GUTTER;
        L->boxHeight = L->textHeight + 2 * GUTTER;
        // With _boxWidth 100 and unwrapped text 60 wide, the box is 64 and moves by 18 for Center
        // or 36 for Right.
        if (_autoSize == AutoSize::Center) L->boxX = (_boxWidth - L->boxWidth) / 2;
        else if (_autoSize == AutoSize::Right) L->boxX = _boxWidth - L->boxWidth;
    }
    _layout = std::move(L);
    return *_layout;
}

} // namespace veluna
