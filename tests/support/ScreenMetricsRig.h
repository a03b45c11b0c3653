#pragma once
// The screen sizes the root and the main view would give a model on a device profile, for the
// rigs that build screens without them: the whole screen, its shape, the bar height and the
// swatch unit, through the app's own ScreenMetrics.

#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "platform/device/DeviceProfile.h"

namespace veluna::test {

inline void setScreenMetrics(Model& model, const DeviceProfile& profile) {
    model.screenRect = {0, 0, double(profile.width), double(profile.height)};
    model.isWidescreen = ScreenMetrics::isWidescreen(profile.width, profile.height);
    model.navHeight = ScreenMetrics::navHeightFor(profile.width, profile.dpi);
    model.swatchSize = ScreenMetrics::swatchSizeFor(model.navHeight);
}

} // namespace veluna::test
