#pragma once
// The native alert as the platform draws it: a dimmed screen with a centred dialog above the app's
// display tree. The overlay is its own little tree (root named "alert", buttons "button1" and
// "button2"), rebuilt whenever the shown alert changes, so dumps and scripts can address it.

#include <memory>

#include "platform/device/NativeAlert.h"
#include "platform/display/Sprite.h"

namespace veluna {

class AlertOverlay {
public:
    AlertOverlay(int screenWidth, int screenHeight, int dpi);

    // Builds the overlay for `alert`, or clears it when nullptr.
    void show(const NativeAlert* alert);
    bool shown() const { return _shown; }
    const std::shared_ptr<Sprite>& root() const { return _root; }
    // The button (0 for the first) under a point in screen pixels, or -1.
    int buttonAt(double x, double y) const;

private:
    int _width;
    int _height;
    double _unit;
    bool _shown = false;
    std::shared_ptr<Sprite> _root;
};

} // namespace veluna
