#include "app/assets/WornAccessory.h"

#include <algorithm>
#include <cmath>

#include "app/assets/ArtworkPath.h"
#include "app/model/Model.h"
#include "platform/display/Stage.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

// Zero and negative factors pass through unchanged; Earring relies on the sign of sx.
AssetPlacement AssetPlacement::fromEntry(const Value& e) {
    AssetPlacement p;
    p.ox = e[2].toReal(0.0);
    p.oy = e[3].toReal(0.0);
    p.sx = e[4].toReal(1.0);
    p.sy = e[5].toReal(1.0);
    p.n = int(e[6].toInt(1));
    // Entries come from configuration: a value that is not a finite number counts as neutral.
    if (!std::isfinite(p.ox)) p.ox = 0.0;
    if (!std::isfinite(p.oy)) p.oy = 0.0;
    if (!std::isfinite(p.sx)) p.sx = 1.0;
    if (!std::isfinite(p.sy)) p.sy = 1.0;
    return p;
}

AccessoryDrag::AccessoryDrag(Node& node, Point& offset) : _node(node), _offset(offset) {
    _down = node.on(
        TouchEvent::TOUCH_DOWN,
        [this](Event& e) {
            if (auto* t = dynamic_cast<TouchEvent*>(&e)) press(t->stagePoint());
        });
    _move = node.on(TouchEvent::TOUCH_MOVE, [this](Event& e) {
        if (auto* t = dynamic_cast<TouchEvent*>(&e)) move(t->stagePoint());
    });
}

void AccessoryDrag::press(Point stage) {
    // Subtracting the current offset lets a new drag continue the last one: with offset 5, a press
    // at 100 and a move to 110 give 15.
    _press = Point{stage.x - _offset.x, stage.y - _offset.y};
    _dragging = true;
    // The finger may come up anywhere on the screen.
    if (Stage* s = _node.stage()) _up = s->on(TouchEvent::TOUCH_UP, [this] { release(); });
}

void AccessoryDrag::move(Point stage) {
    if (!_dragging) return;
    _offset = Point{std::round(stage.x - _press.x), std::round(stage.y - _press.y)};
}

void AccessoryDrag::release() {
    _dragging = false;
    _up.reset();
}

WornAccessory::WornAccessory(Model& model) : _model(model) {}

WornAccessory::~WornAccessory() = default;

void WornAccessory::load(const std::string& path) {
    isLoadRequested = true;
    _loadError.clear();
    Expected<std::string> file = confinedArtworkPath(path);
    if (!file) {
        // Left without artwork, and not asked again until the compositor resets the flags.
        _loadError = file.error();
        return;
    }
    if (!_loader) {
        _loader = make<Loader>();
        _completeSub = _loader->on(
            Loader::COMPLETE, [this] { onComplete(); });
        _errorSub = _loader->on(Loader::IO_ERROR, [this] { onError(); });
    }
    _loader->load(*file);
}

namespace {
// Changes of size or turn within this share (about 2 % or 1 degree) keep the picture drawn before.
constexpr double PICTURE_TOLERANCE = 0.02;
constexpr double MIN_PICTURE_SCALE = 0.05;
constexpr double MAX_PICTURE_SCALE = 8.0;
constexpr int MAX_PICTURE_SIDE = 4096;
} // namespace

void WornAccessory::showAsPicture() {
    if (!_product) return;
    // The artwork's own units -> device pixels, without the translation.
    Matrix toDevice = _product->matrix().then(concatenatedMatrix());
    toDevice.tx = toDevice.ty = 0;
    const double scale = std::sqrt(std::fabs(toDevice.determinant()));
    if (!(scale >= MIN_PICTURE_SCALE && scale <= MAX_PICTURE_SCALE)) return;
    const int frame = _product->currentFrame();
    Picture& pic = _pictures[frame];
    // Drawn again when the size or the turn moved on by more than the tolerance; within it the
    // picture is shown unturned on the device grid, which is the fast way to draw a picture.
    const double drift =
        std::max({std::fabs(toDevice.a - pic.linear.a), std::fabs(toDevice.b - pic.linear.b),
                  std::fabs(toDevice.c - pic.linear.c), std::fabs(toDevice.d - pic.linear.d)});
    if (!pic.data || drift > PICTURE_TOLERANCE * scale) {
        const Rect bounds = toDevice.transformRect(_product->getLocalBounds());
        if (bounds.width <= 0 || bounds.height <= 0) return;
        // One pixel of margin keeps the antialiased edge whole.
        const int w = std::min(MAX_PICTURE_SIDE, int(std::ceil(bounds.width)) + 2);
        const int h = std::min(MAX_PICTURE_SIDE, int(std::ceil(bounds.height)) + 2);
        pic.linear = toDevice;
        pic.origin = Point{std::floor(bounds.x) - 1.0, std::floor(bounds.y) - 1.0};
        pic.data = BitmapData::create(w, h, Transparency::Transparent, 0x00000000);
        pic.data->draw(*_product, toDevice.then(Matrix::translation(-pic.origin.x, -pic.origin.y)),
                       nullptr, BlendMode::Normal, nullptr, true);
    }
    if (!_picture) {
        _picture = make<Bitmap>(nullptr, true);
        _picture->name = "picture";
        addChild(_picture);
    }
    _picture->setBitmapData(pic.data);
    // Picture pixels -> device pixels is a plain shift by the picture's origin.
    Matrix deviceLinear = concatenatedMatrix();
    deviceLinear.tx = deviceLinear.ty = 0;
    const Matrix& placed = _product->matrix();
    _picture->setMatrix(Matrix::translation(pic.origin.x, pic.origin.y)
                            .then(deviceLinear.inverted())
                            .then(Matrix::translation(placed.tx, placed.ty)));
    _picture->visible = true;
    _product->visible = false;
}

void WornAccessory::dropPictures() {
    _pictures.clear();
    if (_picture) {
        removeChild(_picture);
        _picture.reset();
    }
}

void WornAccessory::onComplete() {
    std::shared_ptr<MovieClip> root = _loader ? _loader->movieClip() : nullptr;
    std::shared_ptr<MovieClip> found =
        root ? std::dynamic_pointer_cast<MovieClip>(root->findByName("product")) : nullptr;
    // Checked before anything is replaced, so unusable artwork leaves the previous product in
    // place and isLoaded as it was.
    if (!found) {
        _loadError =
            "artwork " + (_loader ? _loader->url() : std::string()) + " has no \"product\" part";
        return;
    }
    if (_product) removeChild(_product);
    // Pictures are keyed by frame number alone, so those of the old artwork would be taken for the
    // new one's.
    dropPictures();
    found->removeFromParent();
    _product = found;
    _product->gotoAndStop(1);
    addChild(_product);
    onProductArrived();
    isLoaded = true;
}

void WornAccessory::onError() {
    _loadError = _loader ? _loader->error() : std::string("load failed");
}

// Can be called with nothing loaded. The loader is kept for reuse, and so are the smoothing
// histories, so the next artwork eases in from the last placement.
void WornAccessory::dropProduct() {
    if (_loader) _loader->unload();
    if (_product) {
        removeChild(_product);
        _product.reset();
    }
    dropPictures();
}

AssetPlacement WornAccessory::readEntry(const Value& entry) {
    _productViewId = int(entry[Model::ASSET_ID].toInt(-1));
    return AssetPlacement::fromEntry(entry);
}

// Two samples go in per call, so the 60 held span 30 updates, and each axis is averaged with the
// other's values as well.
Point WornAccessory::smoothScale(double inX, double inY) {
    double sx = smooth(inX, _scale, SmoothingSettings::SCALE_CAPACITY);
    double sy = smooth(inY, _scale, SmoothingSettings::SCALE_CAPACITY);
    return {sx, sy};
}

// With two samples the mean lags by about 48 % of a step: 100 to 110 shows about 105.2, while a
// step above about 41.5 exceeds the snap distance of 20 and is shown at once.
Point WornAccessory::smoothPosition(double inX, double inY) {
    double x = smooth(inX, _x, SmoothingSettings::POSITION_CAPACITY,
                      SmoothingSettings::POSITION_SNAP, true);
    double y = smooth(inY, _y, SmoothingSettings::POSITION_CAPACITY,
                      SmoothingSettings::POSITION_SNAP, true);
    return {x, y};
}

double WornAccessory::smoothRotation(double roll) {
    return smooth(roll, _rotation, SmoothingSettings::ROTATION_CAPACITY);
}

} // namespace veluna
