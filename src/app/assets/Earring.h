#pragma once
// Earrings: the `left` and `right` pieces of the artwork, each placed from its own anchor
// (points 28 and 61) without smoothing, narrowed and shifted with the yaw, hidden while the head
// turns that ear away (beyond 10 degrees) and turned with the roll on the side it leans to.

#include "app/assets/WornAccessory.h"

namespace veluna {

class Earring : public WornAccessory {
public:
    static constexpr double SCALE_FACTOR = 0.5;
    static constexpr double MIN_WIDTH = 0.4;
    static constexpr double WIDTH_PER_DEGREE = 1.0 / 6.0;
    static constexpr double HIDE_BEYOND = 10.0;
    static constexpr double SHIFT_FROM = 3.0;

    // `viewScaleX` is the main view's horizontal scale, which the earrings undo.
    explicit Earring(Model& model, double viewScaleX = 1.0);
    const std::shared_ptr<Node>& left() const { return _left; }
    const std::shared_ptr<Node>& right() const { return _right; }
    // The two pieces to place (picked from the artwork when it arrives); hidden until the next
    // update, and dragged each on its own.
    void setPieces(std::shared_ptr<Node> left, std::shared_ptr<Node> right);
    const char* typeName() const override { return "Earring"; }
    void update(const Value& entry) override;
    void unload() override;

protected:
    void onProductArrived() override;

private:
    std::shared_ptr<Node> _left, _right;
    std::unique_ptr<AccessoryDrag> _dragLeft, _dragRight;
};

} // namespace veluna
