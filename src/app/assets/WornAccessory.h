#pragma once
// What the five accessories share: the product file's loader, the `product` node it brings, the
// smoothing histories, the reading of the asset entry, and dragging.
//
// Inputs per frame (update): the asset entry [file, product view id, ox, oy, sx, sy, n] and the
// Model's tracking fields (`pts`, `faceScale`, `faceRotation` in whole degrees, `eyeMiddle`), all
// in face space. Output: the placement of this node (or of its pieces), in face space.

#include <map>
#include <memory>
#include <string>

#include "app/assets/Smoothing.h"
#include "app/photo/Accessory.h"
#include "platform/core/Subscription.h"
#include "platform/display/Bitmap.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Point.h"

namespace veluna {

class Model;
class Stage;

// The placement numbers of an asset entry (positions 2 to 6).
struct AssetPlacement {
    double ox = 0, oy = 0; // offset added to the anchor, face-space units
    double sx = 1, sy = 1; // horizontal and vertical scale factor
    int n = 1;             // glasses: the count the head-turn frames count back from
    static AssetPlacement fromEntry(const Value& entry);
};

// Moves a node's drag offset in the Model with the finger: touch down on the node remembers the
// press, each move over the node writes the finger's displacement (screen pixels, whole numbers),
// touch up anywhere ends it.
class AccessoryDrag {
public:
    AccessoryDrag(Node& node, Point& offset);
    // Touch handling with the stage position of the finger (also used by the subscriptions).
    void press(Point stage);
    void move(Point stage);
    void release();
    bool dragging() const { return _dragging; }

private:
    Node& _node;
    Point& _offset;
    Point _press;
    bool _dragging = false;
    Subscription _down, _move, _up;
};

class WornAccessory : public Accessory {
public:
    explicit WornAccessory(Model& model);
    ~WornAccessory() override;

    void load(const std::string& path) override;
    int product_view_id() const { return _productViewId; }
    // The artwork node in use; null while unloaded.
    const std::shared_ptr<MovieClip>& product() const { return _product; }
    // Why the last load failed; empty otherwise.
    const std::string& loadError() const { return _loadError; }

protected:
    // The artwork arrived and is shown at frame 1; subclasses pick out their parts.
    virtual void onProductArrived() {}
    // Stops the loader and removes `product`.
    void dropProduct();
    // Reads e[1] into product_view_id and returns the placement numbers.
    AssetPlacement readEntry(const Value& entry);
    // The smoothed horizontal and vertical scale (one shared history, horizontal first).
    Point smoothScale(double inX, double inY);
    Point smoothPosition(double inX, double inY);
    double smoothRotation(double roll);
    // Artwork that is costly to draw (many strokes, filtered layers) is shown as a picture of
    // itself drawn at the device size and turn it covers, again when either moves on by more than
    // a small tolerance, and once per frame of a multi-frame artwork. Call after placing.
    void showAsPicture();

    Model& _model;
    std::shared_ptr<Loader> _loader;
    std::shared_ptr<MovieClip> _product;
    SmoothingHistory _x, _y, _rotation, _scale;

private:
    struct Picture {
        Matrix linear{0, 0, 0, 0, 0, 0}; // artwork units -> device pixels it was drawn with
        Point origin;                    // device position of its top left pixel, less the shift
        std::shared_ptr<BitmapData> data;
    };
    void dropPictures();
    std::map<int, Picture> _pictures; // by frame
    std::shared_ptr<Bitmap> _picture;
    void onComplete();
    void onError();
    int _productViewId = -1;
    std::string _loadError;
    Subscription _completeSub, _errorSub;
};

} // namespace veluna
