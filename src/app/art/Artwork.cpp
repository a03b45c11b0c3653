#include "app/art/Artwork.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/controller/Controller.h"
#include "app/model/Model.h"

namespace veluna::Artwork {

std::string path(const Controller& controller, const Model& model, const std::string& relative) {
    namespace fs = std::filesystem;
    return (fs::path(controller.configDir()) / model.project / "art" / relative).string();
}

std::shared_ptr<MovieClip> load(const std::string& file, const std::string& name) {
    // Missing or broken artwork leaves an empty clip: the control still works, it only shows
    // nothing.
    std::shared_ptr<MovieClip> clip = MovieClip::loadFile(file).valueOr(nullptr);
    if (!clip) clip = make<MovieClip>();
    clip->name = name;
    clip->gotoAndStop(1);
    return clip;
}

double nominalWidth(const MovieClip& clip) { return clip.artworkWidth(); }
double nominalHeight(const MovieClip& clip) { return clip.artworkHeight(); }

void fitHeight(MovieClip& clip, double h) {
    if (clip.artworkHeight() > 0 && h > 0) clip.setScale(h / clip.artworkHeight());
}

void fitWidth(MovieClip& clip, double w) {
    if (clip.artworkWidth() > 0 && w > 0) clip.setScale(w / clip.artworkWidth());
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
