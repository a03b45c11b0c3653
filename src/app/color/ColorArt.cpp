/*
 * Loads SVG artwork as movie clips and scales it to a wanted size. path() builds the file name,
 * load() turns it into a stopped clip through a text cache that lives as long as the program, and
 * the fit functions scale by the nominal size.
 */
#include "app/color/ColorArt.h"

#include <fstream>
#include <map>
#include <sstream>

#include "app/controller/Controller.h"
#include "app/model/Model.h"

namespace veluna::ColorArt {

namespace {

// Artwork larger than this is not read: the packaged files are a few kilobytes.
constexpr std::streamoff MAX_ART_BYTES = 1 << 20;

// A file is read once; failure is kept as an empty text, so a missing or oversized file is not
// tried again. The returned pointer stays valid because map entries do not move and none is
// erased.
const std::string* svgText(const std::string& file) {
    static std::map<std::string, std::string> texts;
    auto it = texts.find(file);
    if (it != texts.end())
        return it->second.empty() ? nullptr : &it->second;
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

} // namespace

std::string path(const Controller& controller, const Model& model, const std::string& relative) {
    return controller.configDir() + "/" + model.project + "/art/" + relative;
}

std::shared_ptr<MovieClip> load(const std::string& file, const std::string& name) {
    std::shared_ptr<MovieClip> clip;
    if (const std::string* text = svgText(file))
        clip = MovieClip::fromSvg(*text);
    // Callers get an empty clip instead of null when there is no usable artwork.
    if (!clip)
        clip = make<MovieClip>();
    clip->name = name;
    clip->gotoAndStop(1);
    return clip;
}

// The artwork's declared width wins; the drawn bounds serve only when it has none.
double nominalWidth(const MovieClip& clip) {
    return clip.artworkWidth() > 0 ? clip.artworkWidth() : clip.getLocalBounds().width;
}

double nominalHeight(const MovieClip& clip) {
    return clip.artworkHeight() > 0 ? clip.artworkHeight() : clip.getLocalBounds().height;
}

// The scale is uniform, so the width follows: art 50 high fitted to 100 gets scale 2. Art without
// height keeps its scale.
void fitHeight(MovieClip& clip, double h) {
    double nh = nominalHeight(clip);
    if (nh > 0)
        clip.setScale(h / nh);
}

void fitWidth(MovieClip& clip, double w) {
    double nw = nominalWidth(clip);
    if (nw > 0)
        clip.setScale(w / nw);
}

} // namespace veluna::ColorArt
