#pragma once
// The start-up screen: the app's artwork stretched over the whole screen, `bg` for 4:3 screens and
// `bgWide` for widescreen ones (the other one stays hidden). The artwork arrives asynchronously
// and is stretched to the model's screenRect when it does.

#include <memory>
#include <string>

#include "platform/core/Subscription.h"
#include "platform/display/Loader.h"
#include "platform/display/Sprite.h"

namespace veluna {

class Model;

class Splash : public Sprite {
public:
    static constexpr const char* ART = "splash.svg";
    static constexpr const char* ART_WIDE = "splash_wide.svg";

    // `artDir` holds the two artwork files.
    Splash(const Model& model, const std::string& artDir);
    const char* typeName() const override { return "Splash"; }

    std::shared_ptr<Loader> bg;
    std::shared_ptr<Loader> bgWide;

private:
    double _width;
    double _height;
    Subscription _bgLoaded;
    Subscription _bgWideLoaded;
};

} // namespace veluna
