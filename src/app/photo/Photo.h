#pragma once
// The try-on compositor: one layer per product slot, each holding the renderer of that slot when
// the deployment's `classes` setting enables it, plus the landmark dots and the logo on top.
//
// Per accepted tracked frame the driver calls drawPoints(), drawMakeup() and updateAssets().
// Inputs: the Model's `pts` (face space, camera pixels), `makeupValues` and `assetValues`, read
// afresh each call. Output: the renderers' drawings, in face space (every layer at the origin,
// unscaled). Nothing is copied from the Model, so an applied change shows at the next frame.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/photo/Accessory.h"
#include "app/types/Product.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

namespace pugi {
class xml_document;
}

namespace veluna {

class MakeupRenderer;
class Model;

class Photo : public Sprite {
public:
    // Makes the accessory of a `classes` slot ("hair", "headwear", "glasses", "neckwear",
    // "earring"); null when that accessory does not exist.
    using AccessoryFactory = std::function<std::shared_ptr<Accessory>(const std::string& slot)>;

    static constexpr double POINT_RADIUS = 4.0;
    static constexpr uint32_t POINT_COLOR = 0xFF0000;
    // The makeup types in the order drawMakeup walks them, and the accessories (asset entry keys)
    // in the order updateAssets walks them; both come from the product table.
    static constexpr auto DRAW_ORDER = MAKEUP_KEYS;
    static constexpr auto ASSET_ORDER = ACCESSORY_KEYS;

    // `ui` is the project's ui.xml (null: no `classes`, so nothing is created).
    Photo(Model& model, const pugi::xml_document* ui, const AccessoryFactory& accessories = {});
    ~Photo() override;
    const char* typeName() const override { return "Photo"; }

    // The names of the last `ui` element whose attribute is "classes", split at every comma;
    // empty without one.
    static std::vector<std::string> parseClasses(const pugi::xml_document* ui);

    void drawPoints();
    // Draws every applied makeup entry; while the mouth is covered the lip products (lipstick,
    // lip gloss) are hidden instead, and drawn again on the first draw after.
    void drawMakeup();
    void setMouthCovered(bool covered) { _mouthCovered = covered; }
    bool mouthCovered() const { return _mouthCovered; }
    void updateAssets();
    void clearMakeup(Event* event = nullptr);
    // Shows or hides every makeup layer (not the accessories), leaving the renderers as they are:
    // the try-on screen's hold to compare.
    void setMakeupShown(bool shown);
    void clearAssets(Event* event = nullptr);
    // Hides one product type until its next draw (makeup) or unloads it (accessories).
    void clearSingle(AssetType type);
    // Makes one accessory ("hair", "headwear", "glasses", "neckwear", "earrings") load its file
    // again at the next updateAssets.
    void loadAsset(const std::string& name);

    bool showPoints = false;
    std::shared_ptr<Shape> points;
    std::shared_ptr<Node> logo;

    // The renderer of a makeup type key ("lipstick", ...) or the accessory of an asset key
    // ("hair", "earrings", ...); null when not created.
    MakeupRenderer* renderer(const std::string& key) const;
    Accessory* accessory(const std::string& key) const;
    // The layer node of that name ("lipstick", "necklace", "earrings", "points"...); null if none.
    std::shared_ptr<Node> layer(const std::string& name) const;
    Accessory* myGlasses() const { return accessory("glasses"); }
    Accessory* myHair() const { return accessory("hair"); }

private:
    void createSlot(const std::string& slot, const AccessoryFactory& accessories);
    void makeLogo();

    Model& _model;
    std::vector<std::shared_ptr<Node>> _layerNodes;
    // The created renderer or accessory of each product row (PRODUCTS order); null when not
    // created.
    std::array<std::shared_ptr<MakeupRenderer>, PRODUCTS.size()> _renderers;
    std::array<std::shared_ptr<Accessory>, PRODUCTS.size()> _accessories;
    bool _mouthCovered = false;
};

} // namespace veluna
