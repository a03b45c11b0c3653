#pragma once
// Hair: a wig or hair piece worn at the eye middle, 1.25 times the face scale, turned with the
// head's roll up to 25 degrees and dragged by the user (the Model's `offsetHair`). Artwork whose
// `product` has a `colored` layer shows it in its own colours and darkens the `grayed` layer
// into the shading above it.

#include "app/assets/WornAccessory.h"
#include "platform/display/ColorMatrix.h"

namespace veluna {

class Hair : public WornAccessory {
public:
    // The shading of the `grayed` layer: contrast 0.7 and brightness 0.3, 1 leaving either
    // unchanged, on each colour channel c (0..255): c' = ((c - 128) x 0.7 + 128) x 0.3, i.e.
    //   | 0.21 0    0    0 11.52 |
    //   | 0    0.21 0    0 11.52 |
    //   | 0    0    0.21 0 11.52 |
    //   | 0    0    0    1 0     |
    static ColorMatrix shadingMatrix();
    static constexpr double SHADING_CONTRAST = 0.7;
    static constexpr double SHADING_BRIGHTNESS = 0.3;
    static constexpr double SCALE_FACTOR = 1.25;
    static constexpr double ROTATION_LIMIT = 25.0;
    static constexpr double DROP_BELOW_EYES = 25.0;

    explicit Hair(Model& model);
    const char* typeName() const override { return "Hair"; }
    void update(const Value& entry) override;
    void unload() override;

protected:
    void onProductArrived() override;

private:
    AccessoryDrag _drag;
};

} // namespace veluna
