#include "app/splash/Splash.h"

#include <filesystem>

#include "app/model/Model.h"

namespace veluna {

namespace {
// Only the shown picture is stretched to the screen.
void stretch(Loader& loader, double w, double h) {
    // A loader without content has no picture to size.
    if (!loader.content() || !loader.visible) return;
    loader.setWidth(w);
    loader.setHeight(h);
}
} // namespace

Splash::Splash(const Model& model, const std::string& artDir)
    : bg(make<Loader>()), bgWide(make<Loader>()), _width(model.screenRect.width),
      _height(model.screenRect.height) {
    bg->name = "bg";
    bgWide->name = "bgWide";
    addChild(bg);
    addChild(bgWide);
    bool wide = model.isWidescreen;
    bg->visible = !wide;
    bgWide->visible = wide;
    _bgLoaded = bg->on(
        Loader::COMPLETE, [this] { stretch(*bg, _width, _height); });
    _bgWideLoaded = bgWide->on(Loader::COMPLETE, [this] { stretch(*bgWide, _width, _height); });
    namespace fs = std::filesystem;
    bg->load((fs::path(artDir) / ART).string());
    bgWide->load((fs::path(artDir) / ART_WIDE).string());
}

} // namespace veluna
