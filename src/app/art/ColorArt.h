#pragma once
// Artwork of the capture screen, the results strip and the product bar, read from the project's
// art folder and drawn at the size it is shown (SVG, so it stays sharp at every density). A file is
// read and parsed once; every further clip of it is parsed from the kept text. A missing or
// unreadable file gives an empty clip, so the screen still works without it.

#include <memory>
#include <string>
#include <utility>

#include "platform/display/MovieClip.h"

namespace veluna {

class Controller;
class Model;

namespace ColorArt {

constexpr double DISABLED_ALPHA = 0.3;

// <configDir>/<project>/art/<relative>
std::string path(const Controller& controller, const Model& model, const std::string& relative);

// A new clip of the artwork at `file`, named `name`, on its first frame; never null.
std::shared_ptr<MovieClip> load(const std::string& file, const std::string& name);

// The artwork at `file` as it shows at `scale` (screen pixels per artwork unit): the same clip
// of frames and named parts, with every drawn piece turned into a picture of the device's
// pixels once, so that showing it costs a picture copy rather than drawing its SVG every frame.
// The pictures are made once per file and scale and shared by every clip made from them.
std::shared_ptr<MovieClip> loadAtScale(const std::string& file, const std::string& name,
                                       double scale);

// The nominal width and height of the artwork at `file` (0 x 0 when it cannot be read).
std::pair<double, double> nominalSizeOf(const std::string& file);

// Scales the clip uniformly so that its nominal size is `h` pixels high (or `w` wide).
void fitHeight(MovieClip& clip, double h);
void fitWidth(MovieClip& clip, double w);
// The clip's nominal size (from its SVG root), or its drawn bounds when it has none.
double nominalWidth(const MovieClip& clip);
double nominalHeight(const MovieClip& clip);

} // namespace ColorArt
} // namespace veluna
