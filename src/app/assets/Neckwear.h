#pragma once
// Neckwear: a necklace anchored at the face's left contour end (x) and the jaw (y), hanging
// lower as the head tilts forward; it grows as the head turns and is never turned itself.

#include "app/assets/WornAccessory.h"

namespace veluna {

class Neckwear : public WornAccessory {
public:
    static constexpr double TURN_GROWTH = 0.75;
    static constexpr double ROLL_SHIFT = 3.0;
    static constexpr double PITCH_DROP = 10.0;
    static constexpr double BASE_DROP = 20.0;

    explicit Neckwear(Model& model);
    const char* typeName() const override { return "Neckwear"; }
    void update(const Value& entry) override;
    void unload() override;

private:
    AccessoryDrag _drag;
    SmoothingHistory _drop;
};

} // namespace veluna
