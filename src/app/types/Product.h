#pragma once
// The try-on products, one row each. Every product list of the app is derived from PRODUCTS: the
// keys of the makeup and accessory dictionaries (in the order the applied-makeup test and the
// compositor walk them), the compositor's layers from bottom to top, the `classes` tokens of
// ui.xml, and the makeup areas in slide-menu order. Adding a product is adding a row here, plus
// its renderer: makeup renderers register their factory (app/makeup/MakeupRenderers.cpp),
// accessories come from the compositor's accessory factory.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "app/types/AssetType.h"

namespace veluna {

class MakeupRenderer;
class Model;

enum class ProductKind {
    Makeup,    // an entry of Model::makeupValues, drawn by a MakeupRenderer
    Accessory, // an entry of Model::assetValues, drawn by an Accessory
};

struct Product {
    std::optional<AssetType> type; // none: a dictionary key that nothing draws ("lipliner")
    ProductKind kind;
    std::string_view key;       // key into Model::makeupValues or Model::assetValues
    std::string_view className; // the ui.xml `classes` token that creates its renderer; "" none
    std::string_view layer;     // name of the compositor layer its renderer sits in; "" none
    int layerLevel;             // that layer's place in the stack, 0 at the bottom; -1 none
    std::string_view area;      // the makeup area text (Model::makeupArea); "" none
    std::string_view label;     // the area's slide-menu label
    int menuRow;                // the area's row in the slide menu, from 0; -1 without an area
    std::string_view excludes;  // the makeup key this product takes off the face when applied
};

// Dictionary order first (makeup, then accessories); layers put face-wide colour at the bottom,
// then eyes, brows and lips, then the accessories, which sit over makeup as worn objects do.
inline constexpr std::array<Product, 14> PRODUCTS = {{
    // type, kind, key, class, layer, level, area, label, row, excludes
    {std::nullopt, ProductKind::Makeup, "lipliner", "", "", -1, "", "", -1, ""},
    {AssetType::Lipstick, ProductKind::Makeup, "lipstick", "lipstick", "lipstick", 6, "Lipstick",
     "Lipstick", 0, "lipgloss"},
    {AssetType::Lipgloss, ProductKind::Makeup, "lipgloss", "lipgloss", "lipgloss", 7, "Lip Gloss",
     "Lip Gloss", 1, "lipstick"},
    {AssetType::Eyeshadow, ProductKind::Makeup, "eyeshadow", "eyeshadow", "eyeshadow", 3,
     "eyeshadow", "Eyeshadow", 2, ""},
    {AssetType::Eyebrows, ProductKind::Makeup, "eyebrows", "eyebrows", "eyebrows", 5, "eyebrows",
     "Eyebrows", 3, ""},
    {AssetType::Blush, ProductKind::Makeup, "blush", "blush", "blush", 2, "blush", "Blush", 4, ""},
    {AssetType::Foundation, ProductKind::Makeup, "foundation", "foundation", "foundation", 0,
     "foundation", "Foundation", 6, ""},
    {AssetType::Bronzer, ProductKind::Makeup, "bronzer", "bronzer", "bronzer", 1, "bronzer",
     "Bronzer", 5, ""},
    {AssetType::Eyeliner, ProductKind::Makeup, "eyeliner", "eyeliner", "eyeliner", 4, "", "", -1,
     ""},
    {AssetType::Hair, ProductKind::Accessory, "hair", "hair", "hair", 10, "", "", -1, ""},
    {AssetType::Glasses, ProductKind::Accessory, "glasses", "glasses", "glasses", 11, "", "", -1,
     ""},
    {AssetType::Neckwear, ProductKind::Accessory, "neckwear", "neckwear", "necklace", 8, "", "", -1,
     ""},
    {AssetType::Earrings, ProductKind::Accessory, "earrings", "earring", "earrings", 9, "", "", -1,
     ""},
    {AssetType::Headwear, ProductKind::Accessory, "headwear", "headwear", "headwear", 12, "", "",
     -1, ""},
}};

// The row of a product type, a dictionary key of that kind, or a `classes` token; null if none.
constexpr const Product* findProduct(AssetType type) {
    for (const Product& p : PRODUCTS)
        if (p.type == type) return &p;
    return nullptr;
}
constexpr const Product* findProduct(ProductKind kind, std::string_view key) {
    for (const Product& p : PRODUCTS)
        if (p.kind == kind && p.key == key) return &p;
    return nullptr;
}
constexpr const Product* findProductByClass(std::string_view className) {
    if (className.empty()) return nullptr;
    for (const Product& p : PRODUCTS)
        if (p.className == className) return &p;
    return nullptr;
}
// The position of a row in PRODUCTS, for tables kept beside it.
constexpr size_t productIndex(const Product& product) { return size_t(&product - PRODUCTS.data()); }

namespace product_detail {
template <typename Pred> constexpr size_t count(Pred pred) {
    size_t n = 0;
    for (const Product& p : PRODUCTS) n += pred(p) ? 1 : 0;
    return n;
}
template <ProductKind KIND> constexpr auto keysOf() {
    std::array<const char*, count([](const Product& p) { return p.kind == KIND; })> keys{};
    size_t n = 0;
    for (const Product& p : PRODUCTS)
        if (p.kind == KIND) keys[n++] = p.key.data();
    return keys;
}
constexpr auto layerOrder() {
    std::array<const char*, count([](const Product& p) { return p.layerLevel >= 0; })> names{};
    for (const Product& p : PRODUCTS)
        if (p.layerLevel >= 0) names[size_t(p.layerLevel)] = p.layer.data();
    return names;
}
constexpr bool levelsAreAPermutation() {
    auto names = layerOrder();
    for (const char* name : names)
        if (!name) return false;
    return true;
}
} // namespace product_detail

// The makeup dictionary's keys, in the order the applied-makeup test runs and the compositor draws.
inline constexpr auto MAKEUP_KEYS = product_detail::keysOf<ProductKind::Makeup>();
// The accessory dictionary's keys, in the order the compositor updates them.
inline constexpr auto ACCESSORY_KEYS = product_detail::keysOf<ProductKind::Accessory>();
// The compositor's product layers, from bottom to top.
inline constexpr auto LAYER_ORDER = product_detail::layerOrder();
static_assert(product_detail::levelsAreAPermutation(), "every layer level 0..n-1 exactly once");

// Makes the renderer of one makeup product.
using RendererFactory = std::shared_ptr<MakeupRenderer> (*)(Model& model);

namespace product_detail {
inline std::array<RendererFactory, PRODUCTS.size()>& rendererFactories() {
    static std::array<RendererFactory, PRODUCTS.size()> factories{};
    return factories;
}
} // namespace product_detail

// The makeup library registers the renderer of each product it draws (registerMakeupRenderers);
// products without one get no renderer.
inline void setRendererFactory(AssetType type, RendererFactory factory) {
    if (const Product* p = findProduct(type))
        product_detail::rendererFactories()[productIndex(*p)] = factory;
}
inline RendererFactory rendererFactory(const Product& product) {
    return product_detail::rendererFactories()[productIndex(product)];
}

} // namespace veluna
