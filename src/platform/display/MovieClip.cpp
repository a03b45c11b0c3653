#include "platform/display/MovieClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pugixml.hpp>

#include "platform/display/SvgDocument.h"

namespace veluna {

namespace {
// Artwork files are packaged pictures of a few hundred kilobytes; anything far larger is refused.
constexpr size_t MAX_SVG_BYTES = size_t(16) * 1024 * 1024;
// The root is filled at depth 0 and each nested clip adds one, so depth 65 fails the whole file
// instead of recursing further. Groups without an id do not count, as they go into a piece
// unopened.
constexpr int MAX_DEPTH = 64;
// Pieces are parsed on a canvas this large around the origin, so user units stay pixels.
constexpr double CANVAS = 32768.0;
constexpr double PI = 3.14159265358979323846;
} // namespace

// Text that librsvg cannot parse leaves _handle null. The destructor and render() test for that,
// so a failed document can still be destroyed and drawn, with no effect.
ArtworkPiece::Document::Document(const std::string& svgText) {
    GError* err = nullptr;
    _handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svgText.data()),
                                        svgText.size(), &err);
    if (err) g_error_free(err);
    if (!_handle) return;
    // The viewport has the same origin and size as the viewBox written by makePiece(), so the
    // scale is 1: a shape at (10, 20) is measured at (10, 20). Changing one without the other
    // would shift or scale the artwork.
    RsvgRectangle viewport = {-CANVAS / 2, -CANVAS / 2, CANVAS, CANVAS};
    RsvgRectangle ink, logical;
    // The null id asks for the whole document. The ink rectangle is kept because it covers what is
    // painted, strokes included; the logical one is dropped.
    if (rsvg_handle_get_geometry_for_layer(_handle, nullptr, &viewport, &ink, &logical, nullptr))
        _bounds = {ink.x, ink.y, ink.width, ink.height};
}

ArtworkPiece::Document::~Document() {
    if (_handle) g_object_unref(_handle);
}

void ArtworkPiece::Document::render(_cairo* cr) const {
    if (!_handle) return;
    // Must equal the viewport the bounds were measured with, or the drawing would no longer lie
    // inside contentBounds().
    RsvgRectangle viewport = {-CANVAS / 2, -CANVAS / 2, CANVAS, CANVAS};
    rsvg_handle_render_document(_handle, cr, &viewport, nullptr);
}

ArtworkPiece::ArtworkPiece(std::shared_ptr<Document> doc) : _doc(std::move(doc)) {}
ArtworkPiece::~ArtworkPiece() = default;

Rect ArtworkPiece::contentBounds() const { return _doc ? _doc->bounds() : Rect{}; }

// One frame from the start keeps totalFrames() at 1 or more, which the clamp in gotoAndStop()
// needs for a valid range.
MovieClip::MovieClip() { _frames = {1}; }
MovieClip::~MovieClip() = default;

// Replaces the whole layout and goes back to frame 1. A count below 1 becomes 1, and an entry
// whose frame lies beyond the count is kept but not shown. Entries must hold a node, since
// showFrame() dereferences them.
void MovieClip::setFrames(std::vector<FrameEntry> layout, int frameCount) {
    _layout = std::move(layout);
    _frames.clear();
    for (int i = 1; i <= std::max(1, frameCount); ++i) _frames.push_back(i);
    _current = 1;
    showFrame();
}

void MovieClip::gotoAndStop(int frame) {
    int f = std::clamp(frame, 1, totalFrames());
    // Asking for the current frame does nothing while there are children. With none, for example
    // after removeAllChildren(), the frame is attached again.
    if (f == _current && numChildren() > 0) return;
    _current = f;
    showFrame();
}

bool MovieClip::gotoAndStop(const std::string& label) {
    if (label.rfind("frame", 0) != 0) return false;
    char* end = nullptr;
    long n = std::strtol(label.c_str() + 5, &end, 10);
    // The number must run to the end of the label and name an existing frame. With three frames
    // "frame2" works, while "frame", "frame2x" and "frame7" return false; the overload taking a
    // number would clamp 7 to 3. The range check also makes the cast to int lossless.
    if (!end || *end || n < 1 || n > totalFrames()) return false;
    gotoAndStop(int(n));
    return true;
}

void MovieClip::showFrame() {
    // Parts of the frame being left are removed; parts shared by every frame stay in place.
    std::vector<std::shared_ptr<Node>> wanted;
    for (auto& e : _layout)
        if (e.frame == 0 || e.frame == _current) wanted.push_back(e.node);
    for (int i = numChildren() - 1; i >= 0; --i) {
        auto c = getChildAt(i);
        if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) removeChildAt(i);
    }
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i]->parent() == this) setChildIndex(wanted[i].get(), int(i));
        else addChildAt(wanted[i], std::min<int>(int(i), numChildren()));
}

// Reads an SVG file into MovieClips, groups and pieces (see MovieClip.h for the rules).
class SvgReader {
public:
    // Meant for one call per reader, because _defs and _namespaces are appended to and not
    // cleared. On failure the result is null and the reason goes to *error, if given.
    std::shared_ptr<MovieClip> read(const std::string& text, std::string* error) {
        if (text.size() > MAX_SVG_BYTES) return fail(error, "artwork file too large");
        pugi::xml_parse_result r =
            _doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_pi);
        if (!r) return fail(error, std::string("artwork is not XML: ") + r.description());
        pugi::xml_node root = _doc.document_element();
        // pugixml does not resolve namespace prefixes, so a root written as svg:svg is refused as
        // well.
        if (std::string(root.name()) != "svg") return fail(error, "artwork root is not <svg>");
        // Shared definitions, copied into every piece.
        for (pugi::xml_node c : root.children()) {
            std::string n = c.name();
            if (n == "defs" || n == "style") {
                std::ostringstream os;
                c.print(os, "", pugi::format_raw);
                _defs += os.str();
            }
        }
        // The pieces are parsed on their own, so they need the root's namespace declarations for
        // prefixed names such as xlink:href to resolve.
        for (pugi::xml_attribute a : root.attributes()) {
            std::string n = a.name();
            if (n.rfind("xmlns", 0) == 0) _namespaces += " " + n + "=\"" + a.value() + "\"";
        }
        // The search includes the equals sign so that a prefixed declaration like xmlns:xlink=
        // does not pass for the default one. Without a default namespace librsvg would not see the
        // elements as SVG.
        if (_namespaces.find("xmlns=") == std::string::npos)
            _namespaces += " xmlns=\"http://www.w3.org/2000/svg\"";
        auto clip = std::make_shared<MovieClip>();
        clip->_artWidth = std::max(0.0, root.attribute("width").as_double(0));
        clip->_artHeight = std::max(0.0, root.attribute("height").as_double(0));
        // Each missing side is taken from the viewBox separately: width="300" without a height and
        // a viewBox of "0 0 600 400" give 300 by 400. Numbers may be parted by blanks or a comma;
        // when the text runs out, the rest stay 0.
        if (clip->_artWidth == 0 || clip->_artHeight == 0) {
            double vb[4] = {0, 0, 0, 0};
            std::istringstream is(root.attribute("viewBox").as_string());
            for (double& v : vb) {
                is >> v;
                if (is.peek() == ',') is.ignore();
            }
            if (clip->_artWidth == 0) clip->_artWidth = std::max(0.0, vb[2]);
            if (clip->_artHeight == 0) clip->_artHeight = std::max(0.0, vb[3]);
        }
        if (!fill(*clip, root, 0)) return fail(error, "artwork could not be drawn");
        return clip;
    }

private:
    std::shared_ptr<MovieClip> fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return nullptr;
    }

    // Skipped nodes do not end a run, so a title between two shapes leaves both in one piece. The
    // root's defs and style reach the pieces through _defs instead.
    static bool drawable(const pugi::xml_node& n) {
        if (n.type() != pugi::node_element) return false;
        std::string name = n.name();
        return name != "defs" && name != "style" && name != "title" && name != "desc" &&
               name != "metadata" && name != "script";
    }

    // Returns 0 for anything that is not a frame group. "frame12" gives 12, "frame1a" and "frame0"
    // give 0 and so become ordinary named parts. The cap of 9999 limits the list setFrames()
    // builds: "frame20000" gives 9999.
    static int frameNumber(const pugi::xml_node& n) {
        std::string id = n.attribute("id").as_string();
        if (std::string(n.name()) != "g" || id.rfind("frame", 0) != 0 || id.size() == 5) return 0;
        for (size_t i = 5; i < id.size(); ++i)
            if (id[i] < '0' || id[i] > '9') return 0;
        return std::min(9999, std::atoi(id.c_str() + 5));
    }

    // Builds the clip's frames from the element children of `group`.
    bool fill(MovieClip& clip, const pugi::xml_node& group, int depth) {
        if (depth > MAX_DEPTH) return false;
        std::vector<MovieClip::FrameEntry> layout;
        int frames = 1;
        // The highest number sets the frame count, gaps included. Groups frame1 and frame4 alone
        // make four frames, of which 2 and 3 show just the common parts.
        for (pugi::xml_node c : group.children())
            if (drawable(c)) frames = std::max(frames, frameNumber(c));
        std::vector<pugi::xml_node> run;
        int runFrame = 0;
        // Closes the current run as one piece. It must come before a group's entry is added,
        // because layout order is stacking order: rect, circle, named group, path become a piece
        // of two shapes, the part, then a second piece.
        auto flush = [&] {
            if (run.empty()) return;
            auto piece = makePiece(run);
            if (piece) layout.push_back({piece, runFrame});
            run.clear();
        };
        for (pugi::xml_node c : group.children()) {
            if (!drawable(c)) continue;
            int f = frameNumber(c);
            if (f > 0) {
                flush();
                // A frame group's own transform and attributes apply to its contents.
                auto frameNode = std::make_shared<MovieClip>();
                frameNode->name = c.attribute("id").as_string();
                // A failure below is passed all the way up, so a file nested too deeply yields no
                // clip at all instead of a partial one.
                if (!fill(*frameNode, c, depth + 1)) return false;
                place(*frameNode, c);
                layout.push_back({frameNode, f});
            } else if (std::string(c.name()) == "g" && c.attribute("id")) {
                flush();
                auto part = std::make_shared<MovieClip>();
                part->name = c.attribute("id").as_string();
                if (!fill(*part, c, depth + 1)) return false;
                place(*part, c);
                // Frame 0 marks the part as shown on all frames of this clip.
                layout.push_back({part, 0});
            } else {
                if (runFrame != 0) flush();
                runFrame = 0;
                // Shapes, even with an id, and groups without one are drawn whole. A named group
                // inside such a group is therefore part of the picture and cannot be found by
                // name.
                run.push_back(c);
            }
        }
        flush();
        clip.setFrames(std::move(layout), frames);
        return true;
    }

    std::shared_ptr<Node> makePiece(const std::vector<pugi::xml_node>& nodes) {
        std::ostringstream os;
        // The stream prints six significant digits by default, enough for 32768 and -16384. A
        // canvas of seven digits would come out rounded, in exponent form.
        os << "<svg" << _namespaces << " width=\"" << CANVAS << "\" height=\"" << CANVAS
           << "\" viewBox=\"" << -CANVAS / 2 << " " << -CANVAS / 2 << " " << CANVAS << " " << CANVAS
           << "\">" << _defs;
        for (auto& n : nodes) n.print(os, "", pugi::format_raw);
        os << "</svg>";
        auto doc = std::make_shared<ArtworkPiece::Document>(os.str());
        // The caller leaves out a null piece, so one undrawable run does not fail the whole
        // artwork.
        if (!doc->ok()) return nullptr;
        return std::make_shared<ArtworkPiece>(doc);
    }

    // A group's transform attribute becomes the node's placement; its opacity the node's alpha;
    // display="none" / visibility="hidden" hide it.
    static void place(Node& node, const pugi::xml_node& g) {
        node.setMatrix(parseTransform(g.attribute("transform").as_string()));
        if (g.attribute("opacity")) node.setAlpha(g.attribute("opacity").as_double(1.0));
        std::string display = g.attribute("display").as_string();
        std::string visibility = g.attribute("visibility").as_string();
        if (display == "none" || visibility == "hidden") node.visible = false;
    }

    static Matrix parseTransform(const std::string& t) {
        // For "translate(10,0) scale(2)" m is first the translation, then the scaling followed by
        // it, so x = 1 maps to 2 and then to 12.
        Matrix m;
        size_t i = 0;
        while (i < t.size()) {
            size_t open = t.find('(', i);
            if (open == std::string::npos) break;
            size_t close = t.find(')', open);
            if (close == std::string::npos) break;
            // The name is whatever stands between the previous closing bracket and this opening
            // one, separators included: in "translate(1,2), rotate(30)" the second is ", rotate"
            // until they are stripped.
            std::string fn = t.substr(i, open - i);
            fn.erase(std::remove_if(fn.begin(), fn.end(),
                                    [](char ch) {
                                        return ch == ' ' || ch == ',' || ch == '\n' || ch == '\t' ||
                                               ch == '\r';
                                    }),
                     fn.end());
            std::string args = t.substr(open + 1, close - open - 1);
            std::replace(args.begin(), args.end(), ',', ' ');
            std::istringstream is(args);
            std::vector<double> v;
            double d;
            while (v.size() < 6 && is >> d) v.push_back(d);
            // Stays the identity for an unknown function or too few numbers, so such a step
            // changes nothing. A lone number means y = 0 for translate but the same factor on both
            // axes for scale.
            Matrix step;
            if (fn == "matrix" && v.size() == 6) step = {v[0], v[1], v[2], v[3], v[4], v[5]};
            else if (fn == "translate" && !v.empty())
                step = Matrix::translation(v[0], v.size() > 1 ? v[1] : 0);
            else if (fn == "scale" && !v.empty())
                step = Matrix::scaling(v[0], v.size() > 1 ? v[1] : v[0]);
            else if (fn == "rotate" && !v.empty()) {
                double r = v[0] * PI / 180;
                if (v.size() >= 3) {
                    // Turns about a given point by moving it to the origin and back. For
                    // rotate(90, 10, 0) the point (11, 0) goes to (1, 0), (0, 1) and finally (10,
                    // 1).
                    step = Matrix::translation(-v[1], -v[2])
                               .then(Matrix::rotation(r))
                               .then(Matrix::translation(v[1], v[2]));
                } else {
                    step = Matrix::rotation(r);
                }
            } else if (fn == "skewX" && !v.empty())
                step = {1, 0, std::tan(v[0] * PI / 180), 1, 0, 0};
            else if (fn == "skewY" && !v.empty()) step = {1, std::tan(v[0] * PI / 180), 0, 1, 0, 0};
            // SVG lists apply right to left: the last one acts first.
            m = step.then(m);
            i = close + 1;
        }
        // One overflowing or NaN entry discards the entire list, since it would otherwise spread
        // into the bounds and positions of everything below the node.
        bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
                      std::isfinite(m.d) && std::isfinite(m.tx) && std::isfinite(m.ty);
        return finite ? m : Matrix{};
    }

    // Owns the XML that the xml_node handles point into, so it has to live as long as the reading
    // does.
    pugi::xml_document _doc;
    std::string _defs;
    std::string _namespaces;
};

// The pieces hold librsvg documents of their own, so the clip outlives the reader and its XML.
Expected<std::shared_ptr<MovieClip>> MovieClip::fromSvg(const std::string& svgText) {
    SvgReader reader;
    std::string error;
    std::shared_ptr<MovieClip> clip = reader.read(svgText, &error);
    if (!clip) return Unexpected(error.empty() ? "artwork does not read" : error);
    return clip;
}

Expected<std::shared_ptr<MovieClip>> MovieClip::loadFile(const std::string& path) {
    // Binary mode keeps the size found by seeking equal to the number of bytes read.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Unexpected("cannot open " + path);
    std::string text;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // Checked before the buffer is allocated. A negative size means the position could not be
    // determined, and it is reported with the same message.
    if (size < 0 || size_t(size) > MAX_SVG_BYTES)
        return Unexpected("artwork file too large: " + path);
    text.resize(size_t(size));
    in.seekg(0);
    in.read(text.data(), size);
    return fromSvg(text);
}

} // namespace veluna
