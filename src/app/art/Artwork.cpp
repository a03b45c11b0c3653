#include "app/art/Artwork.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/display/Bitmap.h"
#include "platform/display/BitmapData.h"

namespace veluna::Artwork {

namespace {

// Artwork larger than this is not read (the platform's own limit for a picture file): the
// packaged files are a few kilobytes.
constexpr std::streamoff MAX_ART_BYTES = std::streamoff(16) * 1024 * 1024;

const std::string* svgText(const std::string& file) {
    static std::map<std::string, std::string> texts;
    auto it = texts.find(file);
    if (it != texts.end()) return it->second.empty() ? nullptr : &it->second;
    std::string text;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        if (size > 0 && size <= MAX_ART_BYTES) {
            in.seekg(0);
            std::ostringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
    }
    const std::string& kept = texts.emplace(file, std::move(text)).first->second;
    return kept.empty() ? nullptr : &kept;
}

// How a clip is rebuilt from pictures: its frames, each a list of pictures and named parts.
struct Recipe {
    struct Entry {
        std::shared_ptr<BitmapData> picture; // a drawn piece at device pixels, or
        std::shared_ptr<Recipe> part;        // a named part
        Matrix placement;
        int frame = 0; // 0: every frame
    };
    std::string name;
    Matrix placement;
    double alpha = 1;
    bool visible = true;
    int frames = 1;
    std::vector<Entry> entries;
};

bool isFrameName(const std::string& name) {
    return name.size() > 5 && name.rfind("frame", 0) == 0 &&
           name.find_first_not_of("0123456789", 5) == std::string::npos;
}

// The pieces of `run` (children of one clip, in its space) as one picture at `scale`.
std::optional<Recipe::Entry> drawRun(const std::vector<Node*>& run, const Node& clip, double scale,
                                     int frame) {
    Rect bounds;
    for (Node* n : run) {
        Rect b = n->getBounds(&clip);
        bounds = bounds.isEmpty() ? b : bounds.united(b);
    }
    if (bounds.isEmpty() || scale <= 0) return std::nullopt;
    const double x0 = std::floor(bounds.x * scale) - 1, y0 = std::floor(bounds.y * scale) - 1;
    const int w = int(std::ceil(bounds.right() * scale) - x0) + 1;
    const int h = int(std::ceil(bounds.bottom() * scale) - y0) + 1;
    auto picture = BitmapData::create(w, h, Transparency::Transparent, 0);
    if (picture->empty()) return std::nullopt;
    const Matrix toPicture = Matrix::scaling(scale, scale).then(Matrix::translation(-x0, -y0));
    for (Node* n : run)
        picture->draw(*n, n->matrix().then(toPicture), nullptr, BlendMode::Normal, nullptr, true);
    Recipe::Entry e;
    e.picture = picture;
    e.placement = Matrix::translation(x0, y0).then(Matrix::scaling(1 / scale, 1 / scale));
    e.frame = frame;
    return e;
}

std::shared_ptr<Recipe> recipeOf(MovieClip& clip, double scale) {
    auto r = std::make_shared<Recipe>();
    r->name = clip.name;
    r->placement = clip.matrix();
    r->alpha = clip.alpha();
    r->visible = clip.visible;
    r->frames = clip.totalFrames();
    const int shown = clip.currentFrame();
    std::map<Node*, std::shared_ptr<Recipe>> parts;
    for (int f = 1; f <= r->frames; ++f) {
        clip.gotoAndStop(f);
        const int frame = r->frames > 1 ? f : 0;
        std::vector<Node*> run;
        auto flush = [&] {
            if (auto e = drawRun(run, clip, scale, frame)) r->entries.push_back(*e);
            run.clear();
        };
        for (const auto& child : clip.children()) {
            auto* part = dynamic_cast<MovieClip*>(child.get());
            if (part && !isFrameName(part->name)) {
                flush();
                auto& made = parts[part];
                if (!made) {
                    const Matrix& m = part->matrix();
                    made = recipeOf(*part, scale * std::sqrt(std::fabs(m.determinant())));
                }
                Recipe::Entry e;
                e.part = made;
                e.frame = frame;
                r->entries.push_back(e);
            } else {
                run.push_back(child.get());
            }
        }
        flush();
    }
    clip.gotoAndStop(shown);
    return r;
}

std::shared_ptr<MovieClip> build(const Recipe& r,
                                 std::map<const Recipe*, std::shared_ptr<MovieClip>>& made) {
    auto clip = make<MovieClip>();
    clip->name = r.name;
    clip->setMatrix(r.placement);
    clip->setAlpha(r.alpha);
    clip->visible = r.visible;
    std::vector<MovieClip::FrameEntry> layout;
    for (const Recipe::Entry& e : r.entries) {
        if (e.part) {
            auto& part = made[e.part.get()];
            if (!part) part = build(*e.part, made);
            layout.push_back({part, e.frame});
        } else {
            auto picture = make<Bitmap>(e.picture, true);
            picture->setMatrix(e.placement);
            layout.push_back({picture, e.frame});
        }
    }
    clip->setFrames(std::move(layout), r.frames);
    return clip;
}

} // namespace

std::shared_ptr<MovieClip> loadAtScale(const std::string& file, const std::string& name,
                                       double scale) {
    static std::map<std::pair<std::string, long>, std::shared_ptr<Recipe>> recipes;
    // Scales that differ by less than a thousandth share their pictures.
    const std::pair<std::string, long> key{file, std::lround(scale * 1000)};
    auto it = recipes.find(key);
    if (it == recipes.end()) {
        std::shared_ptr<MovieClip> source = load(file, name);
        it = recipes.emplace(key, recipeOf(*source, scale)).first;
        it->second->placement = {};
    }
    std::map<const Recipe*, std::shared_ptr<MovieClip>> made;
    std::shared_ptr<MovieClip> clip = build(*it->second, made);
    clip->name = name;
    clip->setScale(scale);
    clip->gotoAndStop(1);
    return clip;
}

std::pair<double, double> nominalSizeOf(const std::string& file) {
    std::shared_ptr<MovieClip> clip = load(file, "");
    return {nominalWidth(*clip), nominalHeight(*clip)};
}

std::string path(const Controller& controller, const Model& model, const std::string& relative) {
    namespace fs = std::filesystem;
    return (fs::path(controller.configDir()) / model.project / "art" / relative).string();
}

std::shared_ptr<MovieClip> load(const std::string& file, const std::string& name) {
    // Missing or broken artwork leaves an empty clip: the control still works, it only shows
    // nothing.
    std::shared_ptr<MovieClip> clip;
    if (const std::string* text = svgText(file))
        if (auto parsed = MovieClip::fromSvg(*text)) clip = std::move(parsed).value();
    if (!clip) clip = make<MovieClip>();
    clip->name = name;
    clip->gotoAndStop(1);
    return clip;
}

double nominalWidth(const MovieClip& clip) {
    return clip.artworkWidth() > 0 ? clip.artworkWidth() : clip.getLocalBounds().width;
}

double nominalHeight(const MovieClip& clip) {
    return clip.artworkHeight() > 0 ? clip.artworkHeight() : clip.getLocalBounds().height;
}

void fitHeight(MovieClip& clip, double h) {
    const double nh = nominalHeight(clip);
    if (nh > 0 && h > 0) clip.setScale(h / nh);
}

void fitWidth(MovieClip& clip, double w) {
    const double nw = nominalWidth(clip);
    if (nw > 0 && w > 0) clip.setScale(w / nw);
}

void setEnabled(MovieClip& clip, bool enabled) {
    clip.gotoAndStop(1);
    clip.setAlpha(enabled ? 1.0 : DISABLED_ALPHA);
    clip.mouseEnabled = enabled;
    clip.mouseChildren = enabled;
}

void setHitArea(Node& control, const Rect& area) {
    const double sx = control.scaleX(), sy = control.scaleY();
    if (sx == 0 || sy == 0) return;
    const Rect local{(area.x - control.x()) / sx, (area.y - control.y()) / sy, area.width / sx,
                     area.height / sy};
    control.hitArea = Rect{std::min(local.x, local.right()), std::min(local.y, local.bottom()),
                           std::abs(local.width), std::abs(local.height)};
}

void padHitArea(Node& control, double width, double height, const std::optional<Rect>& within) {
    // The artwork in the parent's space, by the control's own translation and scale.
    const Rect l = control.getLocalBounds();
    const double sx = control.scaleX(), sy = control.scaleY();
    const Rect b{control.x() + std::min(l.x * sx, l.right() * sx),
                 control.y() + std::min(l.y * sy, l.bottom() * sy), std::abs(l.width * sx),
                 std::abs(l.height * sy)};
    const double w = std::max(b.width, width), h = std::max(b.height, height);
    double x = b.x + (b.width - w) / 2, y = b.y + (b.height - h) / 2;
    if (within) {
        x = std::max(within->x, std::min(x, within->right() - w));
        y = std::max(within->y, std::min(y, within->bottom() - h));
    }
    setHitArea(control, Rect{x, y, w, h});
}

bool isEnabled(const MovieClip& clip) { return clip.mouseEnabled && clip.alpha() >= 1.0; }

} // namespace veluna::Artwork
