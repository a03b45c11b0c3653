#pragma once
// Glasses: worn on the eye middle at the face scale (capped at 1.5), turned with the roll up to
// 35 degrees, and showing the head-turn frame of the artwork that matches the yaw.

#include "app/assets/WornAccessory.h"

namespace veluna {

class Glasses : public WornAccessory {
public:
    static constexpr double SCALE_LIMIT = 1.5;
    static constexpr double ROTATION_LIMIT = 35.0;
    static constexpr double DROP_BELOW_EYES = 4.0;
    static constexpr double TURN_LIMIT = 20.0;
    static constexpr double DEGREES_PER_FRAME = 2.5;

    // The head-turn frame for a yaw in whole degrees: turns to one side count up from 0, turns to
    // the other count back from n.
    static int frameIndex(int yaw, int n);

    explicit Glasses(Model& model);
    const char* typeName() const override { return "Glasses"; }
    void update(const Value& entry) override;
    void unload() override;

private:
    AccessoryDrag _drag;
};

} // namespace veluna
