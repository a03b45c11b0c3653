#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "catalog/ColorScience.h"
#include "tools/seedcatalog/CatalogCsv.h"
#include "tools/seedcatalog/CatalogPictures.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna::catalog;

namespace {

const CatalogData& seed() {
    // Generated on first use and then shared by the tests, which must treat it as read-only.
    static const CatalogData data = SeedCatalog::generate();
    return data;
}

std::string csvOf(const std::vector<CatalogShade>& shades) {
    std::ostringstream out;
    CatalogCsv::write(out, shades);
    return out.str();
}

// The app's hue of a colour (hexcone, degrees).
double hueOf(std::uint32_t rgb) {
    // Shifts bind tighter than the mask, so each channel is isolated before scaling to 0..1. For
    // 0x81202C the channels are 129, 32 and 44: red is largest, (32 - 44) / 97 * 60 is about -7.4,
    // and adding 360 gives about 352.6 degrees.
    double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    // Greys have no hue, and returning here avoids dividing by zero. The 0 they get lies inside
    // the lipstick range below but outside the foundation range.
    if (d == 0) {
        return 0;
    }
    double h = mx == r ? (g - b) / d : mx == g ? 2 + (b - r) / d : 4 + (r - g) / d;
    h *= 60;
    return h < 0 ? h + 360 : h;
}

} // namespace

TEST(SeedCatalog, IsDeterministic) {
    // A fresh generation is compared with the cached one; comparing seed() with itself would prove
    // nothing. The next line shows that the argument really influences the shades.
    EXPECT_EQ(csvOf(SeedCatalog::generate().shades), csvOf(seed().shades));
    EXPECT_NE(csvOf(SeedCatalog::generate(1).shades), csvOf(seed().shades));
}

TEST(SeedCatalog, SizeBrandsAndAreas) {
    const CatalogData& d = seed();
    EXPECT_GE(d.brands.size(), 12u);
    EXPECT_GE(d.shades.size(), 3000u);
    std::set<std::string> brands(d.brands.begin(), d.brands.end());
    std::map<int, int> perType;
    std::set<std::int64_t> ids, viewIds;
    int dashed = 0, thumbnailOnly = 0, noPicture = 0;
    std::set<std::string> finishes;
    for (const CatalogShade& s : d.shades) {
        EXPECT_TRUE(brands.count(s.brand)) << s.brand;
        // insert reports false when the id is already in the set, so a duplicate fails at the
        // shade that repeats it.
        EXPECT_TRUE(ids.insert(s.colorId).second) << "duplicate colour id " << s.colorId;
        EXPECT_TRUE(viewIds.insert(s.productViewId).second);
        EXPECT_FALSE(s.productLine.empty());
        EXPECT_FALSE(s.shadeName.empty());
        ++perType[s.productType];
        // The comparison adds 1 or 0, which makes this a count of names containing the spaced
        // dash.
        dashed += s.shadeName.find(" - ") != std::string::npos;
        thumbnailOnly += s.pictures == Pictures::THUMBNAIL;
        noPicture += s.pictures == Pictures::NONE;
        if (s.finish) {
            // A finish may hold several words; "Matte Pale" would count as two separate finishes.
            std::istringstream words(*s.finish);
            for (std::string w; words >> w;) {
                finishes.insert(w);
            }
        }
    }
    for (int type : {TYPE_LIPSTICK, TYPE_LIPGLOSS, TYPE_EYESHADOW, TYPE_EYEBROWS, TYPE_BLUSH,
                     TYPE_BRONZER, TYPE_FOUNDATION}) {
        EXPECT_GE(perType[type], 150) << type;
    }
    // The indexing above creates an entry for a type that had none, so this line can't detect a
    // missing type; the minimum of 150 does that. What it catches is a shade of some other type.
    EXPECT_EQ(perType.size(), 7u);
    EXPECT_GT(dashed, 100);
    EXPECT_GT(thumbnailOnly, 50);
    EXPECT_GT(noPicture, 0);
    for (const char* f : {"Matte", "Sparkly", "Vibrant", "Pale"}) {
        EXPECT_TRUE(finishes.count(f)) << f;
    }
}

TEST(SeedCatalog, ColourRangesFitTheirAreas) {
    int lipsInRange = 0, lips = 0, browsDark = 0, brows = 0, warmSkin = 0, skin = 0;
    for (const CatalogShade& s : seed().shades) {
        double h = hueOf(s.color);
        veluna::server::Lab lab = veluna::server::rgbToLab(veluna::server::rgbFromHex(s.color));
        if (s.productType == TYPE_LIPSTICK) {
            ++lips;
            // The accepted hues wrap past 360, hence the "or": 352.6 passes by the first half and
            // 20 by the second. The foundation range below doesn't wrap and uses "and".
            lipsInRange += h >= 295 || h <= 35; // reds, pinks, berries, nudes, corals
        } else if (s.productType == TYPE_EYEBROWS) {
            ++brows;
            browsDark += lab.L < 70;
        } else if (s.productType == TYPE_FOUNDATION) {
            ++skin;
            warmSkin += h >= 10 && h <= 40 && lab.a > 0 && lab.b > 0;
        }
    }
    // Equal counts mean that every shade of the type passed. They would also be equal with no
    // shades at all, a case ruled out by the minimum per type in SizeBrandsAndAreas.
    EXPECT_EQ(lipsInRange, lips);
    EXPECT_EQ(browsDark, brows);
    EXPECT_EQ(warmSkin, skin);
}

TEST(SeedCatalog, FeaturedCollectionsAndShareTexts) {
    const CatalogData& d = seed();
    // Stops the test on a short list, because the next line reads the first collection.
    ASSERT_GE(d.featured.size(), 4u);
    EXPECT_EQ(d.featured[0].name, "Default");
    for (const FeaturedCollection& c : d.featured) {
        EXPECT_FALSE(c.panels.empty()) << c.name;
        for (const FeaturedPanel& p : c.panels) {
            EXPECT_TRUE(productTypeForArea(p.makeupArea)) << p.makeupArea;
            // Area, type and key are stored side by side in a panel and have to agree: the area
            // maps to the type, and the type maps back to the key.
            EXPECT_EQ(*productTypeForArea(p.makeupArea), p.types);
            EXPECT_EQ(makeupKeyForType(p.types), p.current);
        }
    }
    EXPECT_FALSE(d.shareTexts.emailSubject.empty());
    EXPECT_FALSE(d.shareTexts.emailBody.empty());
}

TEST(CatalogPictures, DecodeAtTheirSizesAndRepeatExactly) {
    struct Case {
        int type;
        PictureVariant variant;
        int side;
    } cases[] = {
        {TYPE_LIPSTICK, PictureVariant::PRODUCT, CatalogPictures::PRODUCT_SIZE},
        {TYPE_LIPGLOSS, PictureVariant::THUMBNAIL, CatalogPictures::THUMBNAIL_SIZE},
        {TYPE_EYESHADOW, PictureVariant::PRODUCT, CatalogPictures::PRODUCT_SIZE},
        {TYPE_EYEBROWS, PictureVariant::PRODUCT, CatalogPictures::PRODUCT_SIZE},
        {TYPE_FOUNDATION, PictureVariant::ALTERNATIVE, CatalogPictures::PRODUCT_SIZE},
        {TYPE_BLUSH, PictureVariant::ALTERNATIVE_THUMBNAIL, CatalogPictures::THUMBNAIL_SIZE},
    };
    for (const Case& c : cases) {
        auto bytes = CatalogPictures::shadePicture(c.type, 0x81202C, c.variant);
        cv::Mat img = cv::imdecode(bytes, cv::IMREAD_COLOR);
        // Ends the test if decoding failed, before any pixel is read.
        ASSERT_FALSE(img.empty()) << c.type;
        EXPECT_EQ(img.cols, c.side);
        EXPECT_EQ(img.rows, c.side);
        EXPECT_EQ(bytes, CatalogPictures::shadePicture(c.type, 0x81202C, c.variant));
        // The shade colour itself appears in the picture.
        bool found = false;
        for (int y = 0; y < img.rows && !found; ++y) {
            for (int x = 0; x < img.cols && !found; ++x) {
                cv::Vec3b p = img.at<cv::Vec3b>(y, x);
                // OpenCV stores pixels as blue, green, red, so index 2 is compared with the red
                // 0x81. A difference below 4 accepts red from 126 to 132, and one matching pixel
                // is enough to end both loops.
                found = std::abs(p[2] - 0x81) < 4 && std::abs(p[1] - 0x20) < 4 &&
                        std::abs(p[0] - 0x2C) < 4;
            }
        }
        EXPECT_TRUE(found) << c.type;
    }
    auto panel = CatalogPictures::panelPicture(seed().featured[0].panels[0]);
    cv::Mat img = cv::imdecode(panel, cv::IMREAD_COLOR);
    EXPECT_EQ(img.cols, CatalogPictures::PANEL_WIDTH);
    EXPECT_EQ(img.rows, CatalogPictures::PANEL_HEIGHT);
}

TEST(CatalogPictures, ThumbnailIsTheProductReducedAndPanelHexIsReadEitherWay) {
    for (int type : {TYPE_LIPSTICK, TYPE_EYEBROWS, TYPE_BRONZER}) {
        cv::Mat full =
            cv::imdecode(CatalogPictures::shadePicture(type, 0x6A4C93, PictureVariant::PRODUCT),
                         cv::IMREAD_COLOR);
        cv::Mat thumb =
            cv::imdecode(CatalogPictures::shadePicture(type, 0x6A4C93, PictureVariant::THUMBNAIL),
                         cv::IMREAD_COLOR);
        cv::Mat reducedFull;
        // Area interpolation averages the source pixels that each smaller pixel covers. The limit
        // of 9 applies to the sum of the three channel means, about 3 levels per channel, so small
        // differences are allowed.
        cv::resize(full, reducedFull, thumb.size(), 0, 0, cv::INTER_AREA);
        cv::Mat diff;
        cv::absdiff(reducedFull, thumb, diff);
        cv::Scalar mean = cv::mean(diff);
        EXPECT_LT(mean[0] + mean[1] + mean[2], 9.0) << type;
    }
    FeaturedPanel hex{"catalog/a.jpg", "blush", "", "0x81202C", "blush", TYPE_BLUSH};
    FeaturedPanel decimal = hex;
    // The same colour in decimal: 129 * 65536 + 32 * 256 + 44 = 8462380. The third panel guards
    // against the two matching merely because the colour is ignored.
    decimal.hex = "8462380";
    FeaturedPanel other = hex;
    other.hex = "0x1B98E0";
    EXPECT_EQ(CatalogPictures::panelPicture(hex), CatalogPictures::panelPicture(decimal));
    EXPECT_NE(CatalogPictures::panelPicture(hex), CatalogPictures::panelPicture(other));
}

TEST(CatalogCsv, RoundTripsTheSeed) {
    std::string text = csvOf(seed().shades);
    std::istringstream in(text);
    std::vector<CatalogShade> back;
    std::string error;
    ASSERT_TRUE(CatalogCsv::read(in, back, error)) << error;
    // Compares text written before and after reading. Anything the writer itself dropped would go
    // unnoticed here, which is why the next test checks single fields.
    EXPECT_EQ(csvOf(back), text);
}

TEST(CatalogCsv, QuotedFieldsKeepCommasQuotesAndLineBreaks) {
    CatalogShade s;
    s.colorId = 5;
    s.productType = TYPE_BLUSH;
    s.brand = "Brand, \"Quoted\"";
    s.productLine = "Line\nTwo";
    s.shadeName = "12 - Rose - Matte";
    s.color = 0xABCDEF;
    s.pictures = Pictures::NONE;
    std::istringstream in(csvOf({s}));
    std::vector<CatalogShade> back;
    std::string error;
    ASSERT_TRUE(CatalogCsv::read(in, back, error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].brand, s.brand);
    EXPECT_EQ(back[0].productLine, s.productLine);
    EXPECT_EQ(back[0].color, 0xABCDEFu);
    // The finish was never set, so its empty CSV field must come back as no value, not as an empty
    // string.
    EXPECT_FALSE(back[0].finish);
    EXPECT_EQ(back[0].pictures, Pictures::NONE);
}

TEST(CatalogCsv, RejectsBadRowsNamingTheLine) {
    const std::string header = std::string(CatalogCsv::HEADER) + "\n";
    const std::string good = "1,2,103,B,L,N,81202C,Matte,,catalog/a.png,,full\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "line 1"},
        {"color_id,brand\n" + good, "header"},
        {header + good + "x,2,103,B,L,N,81202C,,,,,full\n", "line 3: color_id"},
        {header + "1,2,999,B,L,N,81202C,,,,,full\n", "product_type"},
        {header + "1,2,103,B,L,N,81202G,,,,,full\n", "color"},
        {header + "1,2,103,B,L,N,8120,,,,,full\n", "color"},
        {header + "1,2,103,,L,N,81202C,,,,,full\n", "brand"},
        {header + "1,2,103,B,L,N,81202C,,,,\n", "expected 12 fields"},
        {header + "1,2,103,B,L,N,81202C,,,,,big\n", "pictures"},
        {header + "1,2,103,\"B,L,N,81202C,,,,,full\n", "unterminated"},
        // Text that is not UTF-8 (a Latin-1 file, stray bytes, overlong or surrogate forms).
        {header + "1,2,103,Caf\xE9,L,N,81202C,,,,,full\n", "line 2: brand is not UTF-8"},
        {header + "1,2,103,B,L,N,81202C,,https://a.example/\xB1,,,full\n", "buy_url"},
        {header + "1,2,103,B,L,\xC0\xAF,81202C,,,,,full\n", "shade_name"},
        {header + "1,2,103,B,\xED\xA0\x80,N,81202C,,,,,full\n", "product_line"},
        {header + "1,2,103,B,L,N,81202C,\xFF\xFE,,,,full\n", "finish"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::vector<CatalogShade> out = {CatalogShade{}};
        std::string error;
        EXPECT_FALSE(CatalogCsv::read(in, out, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(out.size(), 1u) << "output changed on failure";
    }
}
