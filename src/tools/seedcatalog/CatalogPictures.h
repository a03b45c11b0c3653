#pragma once

#include <cstdint>
#include <vector>

#include "catalog/CatalogTypes.h"

// Product and panel pictures drawn from catalogue data alone (no stored binaries): the same record
// always gives the same encoded bytes.
namespace veluna::catalog {

enum class PictureVariant {
    PRODUCT,     // the product drawn in its shade (240 x 240 PNG)
    THUMBNAIL,   // the product picture reduced (96 x 96 PNG)
    ALTERNATIVE, // a flat swatch smear of the shade (240 x 240 PNG)
    ALTERNATIVE_THUMBNAIL,
};

class CatalogPictures {
public:
    static constexpr int PRODUCT_SIZE = 240;
    static constexpr int THUMBNAIL_SIZE = 96;
    static constexpr int PANEL_WIDTH = 800;
    static constexpr int PANEL_HEIGHT = 1200;

    // PNG bytes; productType chooses the drawing (bullet, gloss tube, compact, pencil, bottle).
    static std::vector<std::uint8_t> shadePicture(int productType, std::uint32_t color,
                                                  PictureVariant variant);
    // JPEG bytes of a featured panel: a backdrop in the panel colour with its product drawn large.
    static std::vector<std::uint8_t> panelPicture(const FeaturedPanel& panel);
};

} // namespace veluna::catalog
