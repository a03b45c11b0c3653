#include "app/photo/Photo.h"

#include <pugixml.hpp>

#include "app/makeup/Blush.h"
#include "app/makeup/Bronzer.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeliner.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "app/makeup/Lipgloss.h"
#include "app/makeup/Lipstick.h"
#include "app/model/Model.h"
#include "app/types/AssetType.h"
#include "platform/display/Loader.h"
#include "platform/display/MovieClip.h"
#include "platform/display/TextField.h"

namespace veluna {

namespace {

// Layer nodes from bottom to top: face-wide colour first, then eyes, brows and lips, then the
// accessories, which sit over makeup as worn objects do.
constexpr std::array<const char*, 13> LAYER_ORDER = {
    "foundation", "bronzer", "blush",    "eyeshadow", "eyeliner", "eyebrows", "lipstick",
    "lipgloss",   "necklace", "earrings", "hair",      "glasses",  "headwear"};

constexpr const char* LOGO_TEXT = "Veluna";
constexpr const char* LOGO_ART = "art/share/logo.svg";
constexpr double LOGO_SIZE = 36.0;
constexpr uint32_t LOGO_COLOR = 0xFFFFFF;

} // namespace

Photo::Photo(Model& model, const pugi::xml_document* ui, AccessoryFactory accessories)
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
    _layerNodes.push_back(points);

    for (const std::string& slot : parseClasses(ui))
        createSlot(slot, accessories);
    makeLogo();
}

Photo::~Photo() = default;

std::vector<std::string> Photo::parseClasses(const pugi::xml_document* ui) {
    std::vector<std::string> names;
    if (!ui)
        return names;
    pugi::xml_node found;
    for (pugi::xpath_node n : ui->select_nodes("//ui[@attribute='classes']"))
        found = n.node();
    if (!found)
        return names;
    std::string value = found.attribute("value").as_string();
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        names.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

void Photo::createSlot(const std::string& slot, const AccessoryFactory& accessories) {
    auto put = [this](const char* layerName, const std::shared_ptr<Node>& child) {
        layer(layerName)->addChild(child);
    };
    auto makeup = [&](std::shared_ptr<MakeupRenderer>& member, bool& flag, const char* layerName,
                      std::shared_ptr<MakeupRenderer> created) {
        if (member)
            return; // a name listed twice keeps its first renderer
        member = std::move(created);
        put(layerName, member);
        flag = true;
    };
    auto accessory = [&](std::shared_ptr<Accessory>& member, bool& flag, const char* layerName) {
        if (member || !accessories)
            return;
        member = accessories(slot);
        if (!member)
            return;
        put(layerName, member);
        flag = true;
    };

    if (slot == "eyeshadow")
        makeup(_eyeshadow, _isEyeshadowUsed, "eyeshadow", make<Eyeshadow>(_model));
    else if (slot == "eyeliner")
        makeup(_eyeliner, _isEyelinerUsed, "eyeliner", make<Eyeliner>(_model));
    else if (slot == "foundation")
        makeup(_foundation, _isFoundationUsed, "foundation", make<Foundation>(_model));
    else if (slot == "bronzer")
        makeup(_bronzer, _isBronzerUsed, "bronzer", make<Bronzer>(_model));
    else if (slot == "lipstick")
        makeup(_lipstick, _isLipstickUsed, "lipstick", make<Lipstick>(_model));
    else if (slot == "lipgloss")
        makeup(_lipgloss, _isLipglossUsed, "lipgloss", make<Lipgloss>(_model));
    else if (slot == "eyebrows")
        makeup(_eyebrows, _isEyebrowsUsed, "eyebrows", make<Eyebrows>(_model));
    else if (slot == "blush")
        makeup(_blush, _isBlushUsed, "blush", make<Blush>(_model));
    else if (slot == "hair")
        accessory(_hair, _isHairUsed, "hair");
    else if (slot == "headwear") {
        accessory(_headwear, _isHeadwearUsed, "headwear");
        if (_headwear) {
            auto node = layer("headwear");
            node->mouseEnabled = false;
            node->mouseChildren = false;
        }
    } else if (slot == "glasses")
        accessory(_glasses, _isGlassesUsed, "glasses");
    else if (slot == "neckwear")
        accessory(_neckwear, _isNeckwearUsed, "necklace");
    else if (slot == "earring")
        accessory(_earrings, _isEarringUsed, "earrings");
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
        if (auto art = MovieClip::loadFile(path)) {
            art->name = "art";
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
    text->setY(-text->height());
    logo->addChild(text);
}

std::shared_ptr<Node> Photo::layer(const std::string& layerName) const {
    for (const auto& node : _layerNodes)
        if (node->name == layerName)
            return node;
    return nullptr;
}

MakeupRenderer* Photo::renderer(const std::string& key) const {
    if (key == "eyeshadow") return _eyeshadow.get();
    if (key == "eyeliner") return _eyeliner.get();
    if (key == "foundation") return _foundation.get();
    if (key == "bronzer") return _bronzer.get();
    if (key == "lipstick") return _lipstick.get();
    if (key == "lipgloss") return _lipgloss.get();
    if (key == "eyebrows") return _eyebrows.get();
    if (key == "blush") return _blush.get();
    return nullptr;
}

Accessory* Photo::accessory(const std::string& key) const {
    if (key == "hair") return _hair.get();
    if (key == "glasses") return _glasses.get();
    if (key == "neckwear") return _neckwear.get();
    if (key == "earrings") return _earrings.get();
    if (key == "headwear") return _headwear.get();
    return nullptr;
}

void Photo::drawPoints() {
    if (!showPoints) {
        points->visible = false;
        return;
    }
    points->visible = true;
    Graphics& g = points->graphics;
    g.clear();
    for (const Point& p : _model.pts) {
        g.beginFill(POINT_COLOR, 1.0);
        g.drawCircle(p.x, p.y, POINT_RADIUS);
        g.endFill();
    }
}

void Photo::drawMakeup() {
    const Value makeupValues = _model.makeupValues; // shares the dictionary, copies nothing
    for (const char* key : DRAW_ORDER) {
        const Value& entry = makeupValues[key];
        if (entry[Model::MAKEUP_ID].toInt(-1) == -1)
            continue;
        MakeupRenderer* r = renderer(key);
        if (!r)
            continue;
        std::string_view k = key;
        if (k == "lipstick" && _lipgloss && _lipgloss->visible)
            _lipgloss->visible = false;
        else if (k == "lipgloss" && _lipstick && _lipstick->visible)
            _lipstick->visible = false;
        r->draw(entry);
    }
}

void Photo::updateAssets() {
    const Value assetValues = _model.assetValues;
    for (const char* key : ASSET_ORDER) {
        Accessory* a = accessory(key);
        if (!a)
            continue;
        const Value& entry = assetValues[key];
        if (entry[Model::ASSET_ID].toInt(-1) == -1)
            continue;
        if (a->isLoaded)
            a->update(entry);
        else if (!a->isLoadRequested)
            a->load("configs/" + _model.project + "/" + entry[Model::ASSET_FILE].toText());
    }
}

void Photo::clearMakeup(Event*) {
    for (const auto* r : {&_eyeshadow, &_eyeliner, &_foundation, &_bronzer, &_lipstick, &_lipgloss,
                          &_eyebrows, &_blush})
        if (*r)
            (*r)->setAlpha(0);
    _model.resetDictionary();
}

void Photo::clearAssets(Event*) {
    _model.offsetHairScale = Point{1, 1};
    _model.offsetHair = Point{0, 0};
    for (const auto* a : {&_hair, &_headwear, &_glasses, &_neckwear, &_earrings})
        if (*a)
            (*a)->unload();
    _model.resetAssetDictionary();
}

void Photo::clearSingle(int type) {
    MakeupRenderer* r = nullptr;
    Accessory* a = nullptr;
    switch (type) {
    case AssetType::Eyeshadow: r = _eyeshadow.get(); break;
    case AssetType::Eyeliner: r = _eyeliner.get(); break;
    case AssetType::Foundation: r = _foundation.get(); break;
    case AssetType::Bronzer: r = _bronzer.get(); break;
    case AssetType::Lipstick: r = _lipstick.get(); break;
    case AssetType::Lipgloss: r = _lipgloss.get(); break;
    case AssetType::Blush: r = _blush.get(); break;
    case AssetType::Eyebrows: r = _eyebrows.get(); break;
    case AssetType::Glasses: a = _glasses.get(); break;
    case AssetType::Hair: a = _hair.get(); break;
    case AssetType::Headwear: a = _headwear.get(); break;
    case AssetType::Neckwear: a = _neckwear.get(); break;
    case AssetType::Earrings: a = _earrings.get(); break;
    default: break;
    }
    if (r)
        r->setAlpha(0);
    if (a)
        a->unload();
}

void Photo::loadAsset(const std::string& assetName) {
    Accessory* a = accessory(assetName);
    if (!a)
        return;
    if (assetName == "hair")
        a->unload();
    a->isLoadRequested = false;
    a->isLoaded = false;
}

} // namespace veluna
