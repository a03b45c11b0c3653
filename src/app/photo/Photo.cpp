#include "app/photo/Photo.h"

#include <pugixml.hpp>

#include "app/makeup/MakeupRenderer.h"
#include "app/makeup/MakeupRenderers.h"
#include "app/model/Model.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/TextField.h"

namespace veluna {

namespace {

constexpr const char* LOGO_TEXT = "Veluna";
constexpr const char* LOGO_ART = "art/share/logo.svg";
constexpr double LOGO_SIZE = 36.0;
constexpr uint32_t LOGO_COLOR = 0xFFFFFF;

} // namespace

Photo::Photo(Model& model, const pugi::xml_document* ui, const AccessoryFactory& accessories)
    : _model(model) {
    name = "photo";
    for (const char* layerName : LAYER_ORDER) {
        auto node = make<Sprite>();
        node->name = layerName;
        addChild(node);
        _layerNodes.push_back(node);
    }
    points = make<Shape>();
    points->name = "points";
    points->visible = false;
    addChild(points);
    // Listed with the layers so that layer("points") finds it too.
    _layerNodes.push_back(points);

    // Has to come before the slots are made, since createSlot skips a makeup product that has no
    // renderer factory.
    registerMakeupRenderers();
    for (const std::string& slot : parseClasses(ui)) createSlot(slot, accessories);
    makeLogo();
}

Photo::~Photo() = default;

// Names are kept exactly as written, without trimming: "lipstick,,hair" gives "lipstick", "" and
// "hair", and a space after a comma stays in the name. An empty value gives one empty name.
std::vector<std::string> Photo::parseClasses(const pugi::xml_document* ui) {
    std::vector<std::string> names;
    if (!ui) return names;
    pugi::xml_node found;
    for (pugi::xpath_node n : ui->select_nodes("//ui[@attribute='classes']")) found = n.node();
    if (!found) return names;
    std::string value = found.attribute("value").as_string();
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        // Without a further comma the count is npos, which takes the rest of the string.
        names.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

// Unknown names are passed over, so one bad entry does not stop the others. The row array and the
// layer share ownership of what is created, and the array entry also marks the slot as taken, for
// accessories as well as makeup.
void Photo::createSlot(const std::string& slot, const AccessoryFactory& accessories) {
    const Product* product = findProductByClass(slot);
    if (!product) return;
    const size_t row = productIndex(*product);
    std::shared_ptr<Node> created;
    if (product->kind == ProductKind::Makeup) {
        RendererFactory factory = rendererFactory(*product);
        if (_renderers[row] || !factory) return; // a name listed twice keeps its first renderer
        created = _renderers[row] = factory(_model);
    } else {
        if (_accessories[row] || !accessories) return;
        created = _accessories[row] = accessories(slot);
    }
    if (!created) return;
    // The product's layer must be one of the names in LAYER_ORDER, because layer() returns null
    // for others.
    std::shared_ptr<Node> node = layer(std::string(product->layer));
    node->addChild(created);
    if (product->type == AssetType::Headwear) {
        // Headwear has no drag of its own: touches go through it to the accessories beneath.
        node->mouseEnabled = false;
        node->mouseChildren = false;
    }
}

void Photo::makeLogo() {
    logo = make<Sprite>();
    logo->name = "logo";
    logo->visible = false;
    logo->mouseEnabled = false;
    addChild(logo);
    // The project's logo artwork hangs above the logo's origin, so the photo places the logo by
    // its lower edge; without the artwork the name is written instead.
    if (!_model.project.empty()) {
        const std::string path =
            Loader::resolvePackaged("configs/" + _model.project + "/" + LOGO_ART);
        if (auto loaded = MovieClip::loadFile(path)) {
            std::shared_ptr<MovieClip> art = *loaded;
            art->name = "art";
            // Artwork 120 high is placed at -120, so it spans -120 to 0 and its lower edge lies on
            // the origin.
            art->setY(-art->artworkHeight());
            logo->addChild(art);
            return;
        }
    }
    auto text = make<TextField>();
    text->setSize(LOGO_SIZE);
    text->setColor(LOGO_COLOR);
    text->setBold(true);
    text->setAutoSize(AutoSize::Left);
    text->setText(LOGO_TEXT);
    // Read after setText, because the automatic size makes the height follow the text.
    text->setY(-text->height());
    logo->addChild(text);
}

std::shared_ptr<Node> Photo::layer(const std::string& layerName) const {
    for (const auto& node : _layerNodes)
        if (node->name == layerName) return node;
    return nullptr;
}

// The search is limited to makeup rows, so an accessory key gives null here even when that
// accessory exists.
MakeupRenderer* Photo::renderer(const std::string& key) const {
    const Product* product = findProduct(ProductKind::Makeup, key);
    return product ? _renderers[productIndex(*product)].get() : nullptr;
}

Accessory* Photo::accessory(const std::string& key) const {
    const Product* product = findProduct(ProductKind::Accessory, key);
    return product ? _accessories[productIndex(*product)].get() : nullptr;
}

void Photo::drawPoints() {
    if (!showPoints) {
        points->visible = false;
        return;
    }
    points->visible = true;
    Graphics& g = points->graphics;
    // Without this the dots of earlier frames would pile up under the new ones.
    g.clear();
    for (const Point& p : _model.pts) {
        g.beginFill(POINT_COLOR, 1.0);
        g.drawCircle(p.x, p.y, POINT_RADIUS);
        g.endFill();
    }
}

void Photo::drawMakeup() {
    const Value makeupValues = _model.makeupValues; // shares the dictionary, copies nothing
    for (const Product& product : PRODUCTS) {
        if (product.kind != ProductKind::Makeup) continue;
        const Value& entry = makeupValues[std::string(product.key)];
        if (entry[Model::MAKEUP_ID].toInt(-1) == -1) continue;
        MakeupRenderer* r = _renderers[productIndex(product)].get();
        if (!r) continue;
        if (_mouthCovered &&
            (product.type == AssetType::Lipstick || product.type == AssetType::Lipgloss)) {
            r->visible = false;
            continue;
        }
        MakeupRenderer* other =
            product.excludes.empty() ? nullptr : renderer(std::string(product.excludes));
        if (other && other->visible) other->visible = false;
        r->draw(entry);
    }
}

// An accessory takes several calls to appear: the first with an id requests the file, later ones
// do nothing while isLoadRequested is set and isLoaded is not, and once it is loaded each call
// places it. An entry without an id leaves the accessory untouched.
void Photo::updateAssets() {
    const Value assetValues = _model.assetValues;
    for (const Product& product : PRODUCTS) {
        Accessory* a = _accessories[productIndex(product)].get();
        if (!a) continue;
        const Value& entry = assetValues[std::string(product.key)];
        if (entry[Model::ASSET_ID].toInt(-1) == -1) continue;
        if (a->isLoaded) a->update(entry);
        else if (!a->isLoadRequested)
            a->load("configs/" + _model.project + "/" + entry[Model::ASSET_FILE].toText());
    }
}

void Photo::clearMakeup(Event*) {
    for (const auto& r : _renderers)
        if (r) r->setAlpha(0);
    // Hiding alone would not last, since drawMakeup draws any entry that still has an id at the
    // next frame.
    _model.resetDictionary();
}

void Photo::setMakeupShown(bool shown) {
    for (const Product& product : PRODUCTS) {
        if (product.kind != ProductKind::Makeup || product.layer.empty()) continue;
        if (std::shared_ptr<Node> node = layer(std::string(product.layer))) node->visible = shown;
    }
}

void Photo::clearAssets(Event*) {
    // Scale 1 and offset 0 are the neutral values, so the next hair does not start with the
    // adjustment made to the last one.
    _model.offsetHairScale = Point{1, 1};
    _model.offsetHair = Point{0, 0};
    // Headwear sits on the hair and comes off with it, before the other accessories.
    const size_t hair = productIndex(*findProduct(AssetType::Hair));
    const size_t headwear = productIndex(*findProduct(AssetType::Headwear));
    for (size_t row : {hair, headwear})
        if (_accessories[row]) _accessories[row]->unload();
    // Skips the two rows handled above, so no accessory is unloaded twice.
    for (size_t row = 0; row < _accessories.size(); ++row)
        if (_accessories[row] && row != hair && row != headwear) _accessories[row]->unload();
    _model.resetAssetDictionary();
}

// The Model's entry stays, so a product whose id is still set is taken up again at the next frame.
// A row holds a renderer or an accessory, not both.
void Photo::clearSingle(AssetType type) {
    const Product* product = findProduct(type);
    if (!product) return;
    if (const auto& r = _renderers[productIndex(*product)]) r->setAlpha(0);
    if (const auto& a = _accessories[productIndex(*product)]) a->unload();
}

// Takes the asset key, "earrings", not the slot name "earring". Hair is unloaded at once. For the
// others only the flags change, so updateAssets stops placing them and requests the file in the
// entry at that time.
void Photo::loadAsset(const std::string& assetName) {
    Accessory* a = accessory(assetName);
    if (!a) return;
    if (assetName == "hair") a->unload();
    a->isLoadRequested = false;
    a->isLoaded = false;
}

} // namespace veluna
