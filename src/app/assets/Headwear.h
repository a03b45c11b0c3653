#pragma once
// Headwear: a hat worn like the hair (eye middle, 1.25 times the face scale, the hair's drag and
// scale offsets), but capped at 1.5 times its artwork size. It takes no touches of its own.

#include "app/assets/WornAccessory.h"

namespace veluna {

class Headwear : public WornAccessory {
public:
    static constexpr double SCALE_FACTOR = 1.25;
    static constexpr double SCALE_LIMIT = 1.5;
    static constexpr double ROTATION_LIMIT = 25.0;
    static constexpr double DROP_BELOW_EYES = 25.0;

    explicit Headwear(Model& model) : WornAccessory(model) {}
    const char* typeName() const override { return "Headwear"; }
    void update(const Value& entry) override;
    void unload() override;
};

} // namespace veluna
