/*
 * Reduces the drawing state of a subtree to one 64-bit number by feeding it, value by value, into
 * a running FNV-1a hash. renderSignature() starts the hash with the placement, the colour
 * transform and the root's own state, then walk() adds the descendants depth first, parents before
 * children. The result depends on the order of the values, so a reordered child list gives a
 * different number. Node and picture addresses go in too, so a signature means something only
 * within the running process.
 */
#include "platform/display/RenderCache.h"

#include <cstring>

#include "platform/display/Bitmap.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"
#include "platform/display/Video.h"

namespace veluna {

namespace {

class Hash {
public:
    void add(uint64_t v) {
        // Eight bytes go in whatever the value, lowest first: 0x0102 feeds 02, 01, then six zeros.
        for (int i = 0; i < 8; ++i) {
            _h ^= (v >> (8 * i)) & 0xFF;
            _h *= 0x100000001B3ull;
        }
    }
    // Hashes the exact bits, so 0.0 and -0.0 count as different.
    void add(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        add(bits);
    }
    void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    void add(const std::string& s) {
        // The length goes first so that "ab", "c" and "a", "bc" hash differently.
        add(static_cast<uint64_t>(s.size()));
        for (unsigned char c : s) {
            _h ^= c;
            _h *= 0x100000001B3ull;
        }
    }
    void add(const Matrix& m) {
        for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
            add(v);
    }
    void add(const ColorTransform& ct) {
        for (double v : {ct.redMultiplier, ct.greenMultiplier, ct.blueMultiplier,
                         ct.alphaMultiplier, ct.redOffset, ct.greenOffset, ct.blueOffset,
                         ct.alphaOffset})
            add(v);
    }
    uint64_t value() const { return _h; }

private:
    // Not zero: from zero, leading zero bytes would leave the hash unchanged.
    uint64_t _h = 0xCBF29CE484222325ull;
};

void walk(Hash& h, const Node& n) {
    h.add(&n);
    h.add(static_cast<uint64_t>(n.visible));
    // Nothing below a hidden node is hashed, so changes there leave the signature alone until it
    // is shown.
    if (!n.visible)
        return;
    h.add(static_cast<uint64_t>(n.kind()));
    h.add(n.alpha());
    h.add(n.matrix());
    h.add(n.colorTransform());
    h.add(static_cast<uint64_t>(n.blendMode));
    h.add(static_cast<uint64_t>(n.filters.size()));
    h.add(n.mask().get());
    if (auto* s = dynamic_cast<const Shape*>(&n))
        h.add(s->graphics.version());
    else if (auto* sp = dynamic_cast<const Sprite*>(&n))
        h.add(sp->graphics.version());
    else if (auto* t = dynamic_cast<const TextField*>(&n)) {
        const TextField::Layout& L = t->layout();
        h.add(L.shownText);
        h.add(L.fontDescription);
        h.add(static_cast<uint64_t>(t->format().color));
        h.add(static_cast<uint64_t>(t->format().align));
        for (double v : {L.boxX, L.boxWidth, L.boxHeight, L.wrapWidth, t->format().leading})
            h.add(v);
    } else if (auto* b = dynamic_cast<const Bitmap*>(&n)) {
        h.add(b->bitmapData().get());
        // The version catches pixels changed in place, where the address stays the same.
        h.add(b->bitmapData() ? b->bitmapData()->version() : 0);
        h.add(static_cast<uint64_t>(b->smoothing));
    } else if (auto* v = dynamic_cast<const Video*>(&n)) {
        h.add(v->frameCount());
        h.add(v->frame().get());
    } else if (auto* p = dynamic_cast<const ArtworkPiece*>(&n)) {
        h.add(p->document().get());
    }
    // The count separates nesting levels: A holding B gives 1 after A, A beside B gives 0.
    h.add(static_cast<uint64_t>(n.numChildren()));
    for (const auto& c : n.children())
        walk(h, *c);
}

} // namespace

uint64_t renderSignature(const Node& n, const Matrix& toDevice, const ColorTransform& ct) {
    Hash h;
    h.add(toDevice);
    h.add(ct);
    // The node's own visibility and opacity are applied when the picture is painted.
    h.add(static_cast<uint64_t>(n.kind()));
    if (auto* s = dynamic_cast<const Sprite*>(&n))
        h.add(s->graphics.version());
    else if (auto* sh = dynamic_cast<const Shape*>(&n))
        h.add(sh->graphics.version());
    h.add(static_cast<uint64_t>(n.numChildren()));
    for (const auto& c : n.children())
        walk(h, *c);
    return h.value();
}

} // namespace veluna
