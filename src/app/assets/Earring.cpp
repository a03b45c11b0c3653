#include "app/assets/Earring.h"

#include <algorithm>
#include <cmath>

#include "app/model/Model.h"
#include "app/types/Landmarks.h"

namespace veluna {

namespace {
constexpr size_t LEFT_LOBE = landmark::CONTOUR_LEFT_BELOW_CHEEK;
constexpr size_t RIGHT_LOBE = landmark::CONTOUR_RIGHT_BELOW_CHEEK;
} // namespace

std::pair<Point, Point> Earring::lobes(const std::vector<Point>& pts) {
    if (pts.size() <= std::max(LEFT_LOBE, RIGHT_LOBE)) return {};
    const Point l = pts[LEFT_LOBE], r = pts[RIGHT_LOBE];
    const Point out{(l.x - r.x) * LOBE_OUT, (l.y - r.y) * LOBE_OUT};
    return {Point{l.x + out.x, l.y + out.y}, Point{r.x - out.x, r.y - out.y}};
}

// A view scale of 2 gives this node 0.5, so the two cancel; zero, NaN and infinity leave the scale
// untouched.
Earring::Earring(Model& model, double viewScaleX) : WornAccessory(model) {
    if (viewScaleX != 0.0 && std::isfinite(viewScaleX)) setScale(1.0 / viewScaleX);
}

void Earring::onProductArrived() {
    setPieces(_product->findByName("left"), _product->findByName("right"));
}

void Earring::setPieces(std::shared_ptr<Node> left, std::shared_ptr<Node> right) {
    // A drag holds a plain reference to its node, so both drags go before the old pieces are
    // released.
    _dragLeft.reset();
    _dragRight.reset();
    _left = std::move(left);
    _right = std::move(right);
    if (_left) {
        _left->visible = false;
        _dragLeft = std::make_unique<AccessoryDrag>(*_left, _model.offsetEarringLeft);
    }
    if (_right) {
        _right->visible = false;
        _dragRight = std::make_unique<AccessoryDrag>(*_right, _model.offsetEarringRight);
    }
}

void Earring::update(const Value& entry) {
    const AssetPlacement p = readEntry(entry);
    const std::vector<Point>& pts = _model.pts;
    if (pts.size() <= std::max(LEFT_LOBE, RIGHT_LOBE)) return;
    const auto [leftLobe, rightLobe] = lobes(pts);
    const double f = _model.faceScale;
    const double yaw = _model.faceRotation[1];
    const double roll = _model.faceRotation[2];

    // The ear turned toward the camera moves out and shows wider; the other one moves in.
    double leftShift = 0.0, rightShift = 0.0;
    if (yaw < 0) {
        leftShift = -yaw;
        rightShift = yaw < -SHIFT_FROM ? 0.5 * yaw : 0.0;
    } else {
        rightShift = -yaw;
        leftShift = yaw > SHIFT_FROM ? 0.5 * yaw : 0.0;
    }
    double leftWidth = MIN_WIDTH, rightWidth = MIN_WIDTH;
    const double turned = std::clamp(std::fabs(yaw) * WIDTH_PER_DEGREE, MIN_WIDTH, 1.0);
    if (yaw > 0) leftWidth = turned;
    else rightWidth = turned;
    double sx = p.sx;
    if (sx < 0) {
        // Artwork that should not narrow asks for it with a negative factor.
        leftWidth = rightWidth = 1.0;
        sx = -sx;
    }
    const double scaleOffset = _model.offsetEarringScale.y;

    struct Piece {
        Node* node;
        Point anchor;
        double shift;
        const Point& drag;
        double width;
        bool hidden;
        double rotation;
    };
    const Piece pieces[] = {
        {_left.get(), leftLobe, leftShift, _model.offsetEarringLeft, leftWidth, yaw < -HIDE_BEYOND,
         roll < 0 ? roll : 0.0},
        {_right.get(), rightLobe, rightShift, _model.offsetEarringRight, rightWidth,
         yaw > HIDE_BEYOND, roll < 0 ? 0.0 : roll},
    };
    for (const Piece& piece : pieces) {
        if (!piece.node) continue;
        piece.node->setPosition(p.ox + piece.anchor.x + piece.shift + piece.drag.x,
                                p.oy + piece.anchor.y + piece.drag.y);
        piece.node->setScaleX(SCALE_FACTOR * f * piece.width * sx * scaleOffset);
        piece.node->setScaleY(SCALE_FACTOR * f * p.sy * scaleOffset);
        piece.node->visible = !piece.hidden;
        piece.node->setRotation(piece.rotation);
    }
}

void Earring::unload() {
    dropProduct();
    _dragLeft.reset();
    _dragRight.reset();
    _left.reset();
    _right.reset();
    _model.offsetEarringLeft = Point{0, 0};
    _model.offsetEarringRight = Point{0, 0};
    _model.offsetEarringScale = Point{1, 1};
}

} // namespace veluna
