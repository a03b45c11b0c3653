#pragma once
// Earrings: the `left` and `right` pieces of the artwork, each hung from its ear lobe without
// smoothing, narrowed and shifted with the yaw, hidden while the head turns that ear away (beyond
// 10 degrees) and turned with the roll on the side it leans to. A lobe is found on the face
// contour: the point below the cheek on that side (2 or 12), moved outward along the line
// between the two by LOBE_OUT of their distance, since the lobe hangs just outside the contour.
// The artwork draws each piece with its stud at its own origin.

#include "app/assets/WornAccessory.h"

namespace veluna {

class Earring : public WornAccessory {
public:
    static constexpr double SCALE_FACTOR = 0.5;
    static constexpr double MIN_WIDTH = 0.4;
    static constexpr double WIDTH_PER_DEGREE = 1.0 / 6.0;
    static constexpr double HIDE_BEYOND = 10.0;
    static constexpr double SHIFT_FROM = 3.0;
    static constexpr double LOBE_OUT = 0.05;

    // The ear lobes of a landmark list (left, right); {0, 0} each when the list is too short.
    static std::pair<Point, Point> lobes(const std::vector<Point>& pts);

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
