#include "app/model/Model.h"

#include <nlohmann/json.hpp>

#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "platform/display/BitmapData.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

// The store pointer is kept, not owned, so the database must outlive the model. Both resets
// dispatch their events here, but nobody can have subscribed yet, so code created later must read
// the dictionaries itself.
Model::Model(StoreDatabase* stores) : _stores(stores) {
    resetDictionary();
    resetAssetDictionary();
}

Model::~Model() = default;

// Setting the area it already has still retitles, announces and writes. If a subscriber sets
// another area during the dispatch, the inner call persists that one, and the outer call then
// persists the field and not its argument, so store and field still agree.
void Model::setMakeupArea(const std::string& area) {
    _makeupArea = area;
    retitle();
    dispatch(MAKEUP_AREA_UPDATED);
    // Subscribers run before the area is persisted.
    persist(StoreNames::KEY_MAKEUP_SECTION, Value(_makeupArea));
}

void Model::setSection(const std::string& section) {
    _section = section;
    retitle();
}

// No event is dispatched, so a screen that shows the colour has to read hex() again.
void Model::setHex(uint32_t color) {
    _hex = color;
    persist(StoreNames::KEY_HEX, Value(colorToHexText(color)));
}

// The event does not carry the bitmap; subscribers fetch it with shareBitmap(). A null pointer is
// stored and announced too, so they must be ready for one.
void Model::setShareBitmap(std::shared_ptr<BitmapData> bitmap) {
    _shareBitmap = std::move(bitmap);
    dispatch(SHARE_PHOTO);
}

// The initial fields give "Scout Lipstick". Attaching a handler does not call it, so a new top bar
// gets its first title from the next setter.
void Model::retitle() {
    if (_titleHandler) _titleHandler(_section + " " + upperCaseFirstLetter(_makeupArea));
}

void Model::persist(const std::string& key, const Value& value) {
    if (!_stores) return;
    LocalStore& store = _stores->store(StoreNames::DEFAULTS);
    store.set(key, value);
    store.flush();
}

void Model::resetDictionary() {
    ValueDict dict;
    // Each key gets a list of its own, so changing one entry leaves the others alone. The 1.0 is
    // written as a real because it is the intensity, while the two -1 values are integers.
    for (const char* key : MAKEUP_KEYS) dict[key] = Value::list({-1, 1.0, -1, ""});
    makeupValues = Value(std::move(dict));
    dispatch(CLEAR_MAKEUP);
}

void Model::resetAssetDictionary() {
    ValueDict dict;
    for (const char* key : ASSET_KEYS) dict[key] = Value::list({"", -1, 1, 1, 1, 1, 1});
    assetValues = Value(std::move(dict));
    dispatch(CLEAR_ASSETS);
}

void Model::track(const std::string& page, const std::string& defaultPage,
                  const std::string& action, const std::string& a4, const std::string&,
                  const std::string& a6, const std::string& a7, const std::string& a8,
                  const std::string& a9) {
    // The page is remembered even while no handler is attached. After a call with "Main", one with
    // an empty page reports "Main"; before any named page it reports an empty text.
    if (!page.empty()) _trackPage = page;
    if (!_trackHandler) return;
    _trackHandler(_trackPage, defaultPage, action, {a4, "-1", a6, a7, a8, a9});
}

namespace {

nlohmann::json point(const Point& p) { return nlohmann::json::array({p.x, p.y}); }

nlohmann::json strings(const std::vector<std::string>& v) {
    // Starting from an explicit array makes an empty vector come out as [], where a default json
    // value would stay null.
    nlohmann::json a = nlohmann::json::array();
    for (const auto& s : v) a.push_back(s);
    return a;
}

} // namespace

nlohmann::json Model::toJson() const {
    using nlohmann::json;
    json pointsJson = json::array();
    for (const auto& p : pts) pointsJson.push_back(point(p));
    json bitmap = nullptr;
    if (_shareBitmap) bitmap = json::array({_shareBitmap->width(), _shareBitmap->height()});
    return json{
        {"ENVIRONMENT", ENVIRONMENT},
        {"project", project},
        {"guid", guid},
        {"userID", userID},
        {"deviceType", deviceType},
        {"OS_Version", OS_Version},
        {"OS_SDK_Version", OS_SDK_Version},
        {"isWidescreen", isWidescreen},
        {"screenRect",
         json::array({screenRect.x, screenRect.y, screenRect.width, screenRect.height})},
        {"navHeight", navHeight},
        {"swatchSize", swatchSize},
        {"makeupArea", _makeupArea},
        {"currentMakeup", currentMakeup},
        {"assetType", static_cast<int>(assetType)},
        {"section", _section},
        {"hex", _hex},
        {"hasResults", hasResults},
        {"referenceHex", referenceHex},
        {"featuredSelected", featuredSelected},
        {"selectedSwatchDetails", selectedSwatchDetails.toJson()},
        {"searchBy", strings(searchBy)},
        {"companyString", companyString},
        {"tolerance", tolerance},
        {"brands", strings(brands)},
        {"uiFeaturedBG", uiFeaturedBG},
        {"uiFeaturedBorder", uiFeaturedBorder},
        {"uiFeaturedDots", uiFeaturedDots},
        {"referenceWhite", referenceWhite},
        {"blush_opacity_offset", blush_opacity_offset},
        {"bronzer_opacity_offset", bronzer_opacity_offset},
        {"eyebrows_opacity_offset", eyebrows_opacity_offset},
        {"eyeliner_opacity_offset", eyeliner_opacity_offset},
        {"eyeshadow_opacity_offset", eyeshadow_opacity_offset},
        {"foundation_opacity_offset", foundation_opacity_offset},
        {"lipgloss_opacity_offset", lipgloss_opacity_offset},
        {"lipstick_opacity_offset", lipstick_opacity_offset},
        {"makeupRendering",
         makeupRendering == MakeupRendering::Classic ? "classic" : "true-colour"},
        {"makeupValues", makeupValues.toJson()},
        {"assetValues", assetValues.toJson()},
        {"eyelinerShape", eyelinerShape},
        {"offsetGlasses", point(offsetGlasses)},
        {"offsetHair", point(offsetHair)},
        {"offsetNeckwear", point(offsetNeckwear)},
        {"offsetEarringLeft", point(offsetEarringLeft)},
        {"offsetEarringRight", point(offsetEarringRight)},
        {"offsetGlassesScale", point(offsetGlassesScale)},
        {"offsetHairScale", point(offsetHairScale)},
        {"offsetNeckwearScale", point(offsetNeckwearScale)},
        {"offsetEarringScale", point(offsetEarringScale)},
        {"pts", pointsJson},
        {"faceScale", faceScale},
        {"faceRotation", json::array({faceRotation[0], faceRotation[1], faceRotation[2]})},
        {"eyeMiddle", point(eyeMiddle)},
        {"shareBitmap", bitmap},
    };
}

} // namespace veluna
