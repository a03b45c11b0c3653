#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Plain records of the shade catalogue, shared by the seed generator, the CSV import and the
// server's store.
namespace veluna::catalog {

// Product type numbers of the seven makeup areas (the app's AssetType values).
constexpr int TYPE_BLUSH = 100;
constexpr int TYPE_LIPSTICK = 103;
constexpr int TYPE_LIPGLOSS = 104;
constexpr int TYPE_EYESHADOW = 106;
constexpr int TYPE_EYEBROWS = 109;
constexpr int TYPE_FOUNDATION = 110;
constexpr int TYPE_BRONZER = 112;

// Which generated pictures the server has for a shade whose image address is a "catalog/" name.
enum class Pictures : int {
    NONE = 0,      // no picture at all
    THUMBNAIL = 1, // only the "catalog/th_" thumbnail exists
    FULL = 2,      // the full picture and its thumbnail
};

struct CatalogShade {
    std::int64_t colorId = 0;
    std::int64_t productViewId = 0;
    int productType = 0;
    std::string brand;
    std::string productLine;
    std::string shadeName;
    std::uint32_t color = 0; // 0xRRGGBB
    std::optional<std::string> finish;
    std::optional<std::string> buyUrl;
    std::optional<std::string> imageUrl;    // absolute, or relative "catalog/..." on this server
    std::optional<std::string> altImageUrl; // likewise
    Pictures pictures = Pictures::FULL;
};

struct FeaturedPanel {
    std::string file; // relative "catalog/..." or absolute
    std::string makeupArea;
    std::string company;
    std::string hex; // "0x81202C" or decimal, as the catalogue writes it
    std::string current;
    int types = 0;
};

struct FeaturedCollection {
    std::string name;
    std::vector<FeaturedPanel> panels;
};

struct ShareTexts {
    std::string emailSubject;
    std::string emailBody;
    std::string facebookMessage;
};

struct CatalogData {
    std::vector<std::string> brands; // in the order the brand filter lists them
    std::vector<CatalogShade> shades;
    std::vector<FeaturedCollection> featured; // "Default" first
    ShareTexts shareTexts;
};

// The makeup area texts the app sends, and their product types; matching is case-insensitive.
std::optional<int> productTypeForArea(const std::string& makeupArea);
// The makeup key ("lipstick", ...) of a product type; empty for an unknown type.
std::string makeupKeyForType(int productType);

} // namespace veluna::catalog
