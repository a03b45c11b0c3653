#pragma once
// The single application state. Screens read and write the plain fields directly; the few fields
// whose change has an effect (an announcement, a title, a persisted value) are private with an
// accessor of the field's name and a `set` + Name setter that stores the value first.
//
// Announcements are delivered synchronously inside the setter. The `makeupArea` and `hex` setters
// persist to the local store "defaults" and flush at once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/types/Product.h"
#include "platform/core/EventDispatcher.h"
#include "platform/core/Value.h"
#include "platform/display/Matrix.h"
#include "platform/display/Point.h"
#include "platform/display/Rect.h"

namespace veluna {

class BitmapData;
class StoreDatabase;

class Model : public EventDispatcher {
public:
    static constexpr const char* MAKEUP_AREA_UPDATED = "makeupAreaUpdated";
    static constexpr const char* CLEAR_MAKEUP = "clearMakeup";
    static constexpr const char* CLEAR_ASSETS = "clearAssets";
    static constexpr const char* SHARE_PHOTO = "sharePhoto";
    // "DEVELOPMENT" switches every web and gateway host to its development twin; chosen at build
    // time (CMake option VELUNA_DEVELOPMENT).
#ifdef VELUNA_ENVIRONMENT_DEVELOPMENT
    static constexpr const char* ENVIRONMENT = "DEVELOPMENT";
#else
    static constexpr const char* ENVIRONMENT = "PRODUCTION";
#endif

    // The dictionaries' keys, from the product table: makeup in the order the applied-makeup
    // test runs and the compositor draws, accessories in the order the compositor updates them.
    static constexpr auto MAKEUP_KEYS = veluna::MAKEUP_KEYS;
    static constexpr auto ASSET_KEYS = ACCESSORY_KEYS;
    // Positions of a makeup entry in makeupValues.
    static constexpr size_t MAKEUP_COLOR = 0;     // one-element list of colour text, or -1
    static constexpr size_t MAKEUP_INTENSITY = 1; // real; 1 after reset
    static constexpr size_t MAKEUP_ID = 2;        // product view id; -1 = not applied
    static constexpr size_t MAKEUP_FINISH = 3;    // finish (attributes) text
    // Positions of an accessory entry in assetValues; positions 2 to 6 are placement numbers.
    static constexpr size_t ASSET_FILE = 0;
    static constexpr size_t ASSET_ID = 1;

    // Receives the top bar's new title; set by whoever creates the top bar.
    using TitleHandler = std::function<void(const std::string& title)>;
    // Receives one tracking request: page, default page, action and six further texts.
    using TrackHandler =
        std::function<void(const std::string& page, const std::string& defaultPage,
                           const std::string& action, const std::array<std::string, 6>& rest)>;

    // `stores` is the local storage the persisting setters write to; without one they persist
    // nothing (tests, tools).
    explicit Model(StoreDatabase* stores = nullptr);
    ~Model() override;

    // --- Identity, device and screen ---
    std::string project;
    std::string guid;
    int64_t userID = -1;
    int deviceType = 0;
    std::string OS_Version = "5.1";
    int OS_SDK_Version = 22;
    bool isWidescreen = false;
    Rect screenRect;
    double navHeight = -1;  // inches
    double swatchSize = -1; // inches

    // --- Current work ---
    const std::string& makeupArea() const { return _makeupArea; }
    // Stores, retitles the top bar when one exists, announces MAKEUP_AREA_UPDATED, then persists
    // the area under "defaults"/makeupSection and flushes.
    void setMakeupArea(const std::string& area);
    std::string currentMakeup;
    AssetType assetType = AssetType::Lipstick;
    const std::string& section() const { return _section; }
    // Stores and retitles the top bar when one exists.
    void setSection(const std::string& section);
    uint32_t hex() const { return _hex; }
    // Stores and persists under "defaults"/hex as lower-case hexadecimal text, flushed.
    void setHex(uint32_t color);
    bool hasResults = false;
    // The capture screen's white reference (0xRRGGBB as measured), 0 when none; never stored.
    uint32_t referenceHex = 0;
    std::string featuredSelected = "Default";
    Value selectedSwatchDetails = Value::list(); // a ShadeRecord
    // The chosen brand names. Saving the brand filter replaces the list through setSearchBy,
    // which makes it a new list even when the names are the same ones: the matcher repeats a
    // search only for a newly saved list, not for equal contents.
    std::vector<std::string> searchBy;
    void setSearchBy(std::vector<std::string> names) {
        searchBy = std::move(names);
        ++_searchByGeneration;
    }
    uint64_t searchByGeneration() const { return _searchByGeneration; }
    std::string companyString;
    int tolerance = 10;
    std::vector<std::string> brands;

    // --- Panel colours (0xRRGGBB) and opacity multipliers, from settings.xml ---
    uint32_t uiFeaturedBG = 0;
    uint32_t uiFeaturedBorder = 0;
    uint32_t uiFeaturedDots = 0;
    // The luminance a white reference is taken to have (settings.xml `referenceWhite`).
    uint32_t referenceWhite = 0xF3F3F2;
    double blush_opacity_offset = 1;
    double bronzer_opacity_offset = 1;
    double eyebrows_opacity_offset = 1;
    double eyeliner_opacity_offset = 1;
    double eyeshadow_opacity_offset = 1;
    double foundation_opacity_offset = 1;
    double lipgloss_opacity_offset = 1;
    double lipstick_opacity_offset = 1;
    // How the makeup renderers lay a shade on (settings.xml `makeupRendering`): `classic`, the
    // shade drawn over the face at each area's fixed alpha, or `true-colour`, the face's own
    // colour moved toward the shade in CIELAB with its texture kept. Without the setting: classic.
    enum class MakeupRendering { Classic, TrueColour };
    MakeupRendering makeupRendering = MakeupRendering::Classic;
    // The face tracker's landmark model: "mesh" (the 468-point face mesh) or "dlib68" (the
    // 68-point predictor, the default: see the README's face tracker section).
    std::string landmarkModel = "dlib68";

    // --- Try-on state ---
    // Dictionary: makeup key -> [colour list or -1, intensity, product view id, finish text].
    // Replaced (not cleared in place) by resetDictionary(); holders re-read this field.
    Value makeupValues;
    // Dictionary: accessory key -> [file name, product view id, five placement numbers].
    Value assetValues;
    std::string eyelinerShape = "flick";
    Point offsetGlasses, offsetHair, offsetNeckwear, offsetEarringLeft, offsetEarringRight;
    Point offsetGlassesScale{1, 1}, offsetHairScale{1, 1}, offsetNeckwearScale{1, 1},
        offsetEarringScale{1, 1};
    std::vector<Point> pts; // 68 landmarks in face space (camera pixels); empty until tracked
    double faceScale = 1;
    std::array<int, 3> faceRotation{0, 0, 0}; // degrees about x, y, z
    Point eyeMiddle;
    // The camera picture of the current frame and the map from face space to its pixels, set by
    // the tracking driver before the compositor draws; null until a picture came. The renderers
    // that recolour the face read it; without it they lay the shade on flat.
    std::shared_ptr<const BitmapData> cameraPicture;
    Matrix faceToCamera;
    const std::shared_ptr<BitmapData>& shareBitmap() const { return _shareBitmap; }
    // Stores and announces SHARE_PHOTO.
    void setShareBitmap(std::shared_ptr<BitmapData> bitmap);

    // A fresh makeup dictionary with every entry (-1, 1, -1, ""); announces CLEAR_MAKEUP.
    void resetDictionary();
    // A fresh accessory dictionary with every entry ("", -1, 1, 1, 1, 1, 1); announces
    // CLEAR_ASSETS.
    void resetAssetDictionary();

    // Forwards to the tracking client when one is attached, else does nothing. An empty page means
    // the page of the last call with a non-empty one; the fifth argument is always sent as "-1".
    void track(const std::string& page, const std::string& defaultPage, const std::string& action,
               const std::string& a4 = "-1", const std::string& a5 = "-1",
               const std::string& a6 = "-1", const std::string& a7 = "-1",
               const std::string& a8 = "-1", const std::string& a9 = "-1");

    // Seams to the top bar and the tracking client, which come later in start-up.
    void setTitleHandler(TitleHandler handler) { _titleHandler = std::move(handler); }
    void setTrackHandler(TrackHandler handler) { _trackHandler = std::move(handler); }
    bool hasTrackHandler() const { return static_cast<bool>(_trackHandler); }

    StoreDatabase* stores() const { return _stores; }

    // The whole model as one JSON object keyed by field name: colours as numbers, points as
    // [x, y], rectangles as [x, y, width, height], images as [width, height] (or null).
    nlohmann::json toJson() const;

private:
    void retitle();
    void persist(const std::string& key, const Value& value);

    StoreDatabase* _stores = nullptr;
    std::string _makeupArea = "Lipstick";
    std::string _section = "Scout";
    uint32_t _hex = 0;
    uint64_t _searchByGeneration = 0;
    std::shared_ptr<BitmapData> _shareBitmap;
    std::string _trackPage;
    TitleHandler _titleHandler;
    TrackHandler _trackHandler;
};

} // namespace veluna
