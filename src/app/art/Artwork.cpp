/*
 * Builds paths to button artwork, loads the clips and sets their size and enabled look. A caller
 * gets a file name from path, hands it to load, then scales the clip with fitHeight or fitWidth.
 * The enabled state lives in the clip itself: setEnabled writes the alpha and mouse flags, and
 * isEnabled reads them back.
 */
#include "app/art/Artwork.h"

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
    // A clip 50 units high fitted to 100 pixels gets scale 2. The height test keeps an empty clip
    // from a division by zero and leaves its scale alone.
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

bool isEnabled(const MovieClip& clip) { return clip.mouseEnabled && clip.alpha() >= 1.0; }

} // namespace veluna::Artwork
