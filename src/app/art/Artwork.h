#pragma once
// The screens' artwork, read from the project's art folder (configs/<project>/art/) and drawn at
// the size it is shown (SVG, so it stays sharp at every density). A file is read once; every
// further clip of it is parsed from the kept text. A two-look button's SVG holds the groups
// "frame1" (look 1, normal) and "frame2" (look 2, pressed, selected or active). A missing or
// unreadable file gives an empty clip of the same name, so the rest of the screen works without it.
//
// Sizes: an artwork's nominal size is its SVG's width and height, or its drawn bounds when the SVG
// gives none (0 for an empty clip).

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/display/MovieClip.h"

namespace veluna {

class Controller;
class Model;

namespace Artwork {

constexpr double DISABLED_ALPHA = 0.3;

// <configDir>/<project>/art/<relative>.
std::string path(const Controller& controller, const Model& model, const std::string& relative);
// A new clip of the artwork at `file`, named `name`, on look 1; never null.
std::shared_ptr<MovieClip> load(const std::string& file, const std::string& name);
// The artwork at `file` as it shows at `scale` (screen pixels per artwork unit): the same clip
// of frames and named parts, with every drawn piece turned into a picture of the device's
// pixels once, so that showing it costs a picture copy rather than drawing its SVG every frame.
// The pictures are made once per file and scale and shared by every clip made from them.
std::shared_ptr<MovieClip> loadAtScale(const std::string& file, const std::string& name,
                                       double scale);
// The nominal width and height of the artwork at `file` (0 x 0 when it cannot be read).
std::pair<double, double> nominalSizeOf(const std::string& file);
// The clip's nominal size.
double nominalWidth(const MovieClip& clip);
double nominalHeight(const MovieClip& clip);
// Uniform scale so the artwork is `h` pixels high (or `w` wide); nothing for an empty clip.
void fitHeight(MovieClip& clip, double h);
void fitWidth(MovieClip& clip, double w);

// The smallest square a finger hits reliably: every control takes touches over at least this
// much of the screen, whatever the size of its artwork.
constexpr double MIN_TOUCH_INCHES = 7.5 / 25.4;

// Makes `control` take touches over `area`, a rectangle in its parent's space, besides what it
// draws (the control is translated and scaled, not turned).
void setHitArea(Node& control, const Rect& area);
// Makes `control` take touches over at least `width` x `height` of its parent's space, centred on
// its artwork; a side already as large stays as it is. With `within` (in the same space, the
// screen for a control at its edge) the area is moved inside it rather than cut.
void padHitArea(Node& control, double width, double height,
                const std::optional<Rect>& within = std::nullopt);

// Look 1 at full opacity answering touches, or look 1 at DISABLED_ALPHA ignoring them.
void setEnabled(MovieClip& clip, bool enabled);
bool isEnabled(const MovieClip& clip);

} // namespace Artwork

} // namespace veluna
