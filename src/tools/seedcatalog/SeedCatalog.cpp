#include "tools/seedcatalog/SeedCatalog.h"

#include "catalog/ColorScience.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace veluna::catalog {

namespace {

// A colour family in HSV: hue range in degrees (lo may exceed hi to wrap through red), saturation
// and value ranges, and the words its shade names are made of.
struct Family {
    // When hueLo is greater than hueHi, generate adds 360 to the upper end, so 350 to 8 is drawn
    // as 350 to 368.
    double hueLo, hueHi, satLo, satHi, valLo, valHi;
    // generate picks an index from 0 to 7 without looking at this size, so all eight words must be
    // present.
    std::array<const char*, 8> words;
};

struct Line {
    const char* name;
    const char* finish; // null: the line has no finish text
};

struct Area {
    int type;
    const char* key;
    int shades; // total shades of the area over all brands
    // Left empty only for foundation, which generate handles in a branch of its own before it
    // would index this list.
    std::vector<Family> families;
    std::vector<Line> lines;
};

// The declared size must match the number of names. A larger one would leave null pointers at the
// end, and generate builds a string from every entry.
const std::array<const char*, 14> BRANDS = {
    "Amarelle", "Brisova", "Calyxa",  "Dunmere", "Elvessa", "Fiorai",   "Gildane",
    "Halvea",   "Isolune", "Jorvane", "Kimbral", "Lunessa", "Mirabeth", "Norvel Atelier",
};

const std::array<const char*, 16> NOUNS = {
    "Kiss",  "Velvet", "Night",  "Bloom",   "Muse", "Flame",  "Silk", "Dream",
    "Crush", "Affair", "Secret", "Whisper", "Glow", "Desire", "Rush", "Story",
};

// Order and counts both matter: ids are handed out in sequence, so lipstick takes the first 920,
// lip gloss the next 460, and so on to 3370 in total. Changing one count moves the ids of every
// area after it.
std::vector<Area> areas() {
    return {
        {TYPE_LIPSTICK,
         "lipstick",
         920,
         {
             {350,
              8,
              0.65,
              0.95,
              0.45,
              0.88,
              {"Scarlet", "Ruby", "Cherry", "Crimson", "Poppy", "Flame", "Carmine", "Garnet"}},
             {322,
              350,
              0.30,
              0.80,
              0.62,
              0.96,
              {"Rose", "Peony", "Blush", "Petal", "Orchid", "Candy", "Fuchsia", "Magenta"}},
             {8,
              28,
              0.22,
              0.50,
              0.52,
              0.86,
              {"Nude", "Latte", "Sand", "Biscuit", "Toffee", "Almond", "Caramel", "Honey"}},
             {300,
              350,
              0.45,
              0.85,
              0.22,
              0.55,
              {"Berry", "Plum", "Wine", "Merlot", "Fig", "Mulberry", "Bordeaux", "Cassis"}},
             {5,
              22,
              0.50,
              0.80,
              0.75,
              0.96,
              {"Coral", "Papaya", "Apricot", "Melon", "Sunset", "Mango", "Peach", "Tangerine"}},
             {5,
              25,
              0.45,
              0.75,
              0.25,
              0.50,
              {"Mocha", "Cocoa", "Brick", "Chestnut", "Spice", "Cinnamon", "Rust", "Sienna"}},
         },
         {{"Velvet Kiss Lipstick", "Matte"},
          {"Satin Lacquer", "Satin"},
          {"Cream Bullet", "Cream"},
          {"Power Pigment Lip", "High Pigment"},
          {"Sheer Balm Tint", "Pale"},
          {"Starlit Lip", "Sparkly"}}},
        {TYPE_LIPGLOSS,
         "lipgloss",
         460,
         {
             {330,
              15,
              0.25,
              0.70,
              0.70,
              0.98,
              {"Sugar", "Glaze", "Jelly", "Syrup", "Honey", "Nectar", "Candy", "Bubble"}},
             {5,
              30,
              0.20,
              0.55,
              0.70,
              0.95,
              {"Nude", "Champagne", "Sand", "Peach", "Latte", "Apricot", "Shell", "Cashmere"}},
             {300,
              345,
              0.40,
              0.80,
              0.35,
              0.70,
              {"Berry", "Plum", "Jam", "Grape", "Cassis", "Cherry", "Wine", "Fig"}},
         },
         {{"Glass Shine Gloss", "Sparkly"},
          {"Plump Gloss", "Vibrant"},
          {"Mirror Lacquer", nullptr},
          {"Soft Veil Gloss", "Pale"}}},
        {TYPE_EYESHADOW,
         "eyeshadow",
         720,
         {
             {0,
              360,
              0.35,
              0.95,
              0.35,
              0.95,
              {"Lagoon", "Meadow", "Orchid", "Sapphire", "Ember", "Lilac", "Jade", "Cobalt"}},
             {20,
              45,
              0.15,
              0.55,
              0.25,
              0.90,
              {"Taupe", "Mink", "Bronze", "Umber", "Khaki", "Fawn", "Suede", "Truffle"}},
             {40,
              55,
              0.45,
              0.85,
              0.70,
              0.98,
              {"Gold", "Brass", "Halo", "Gilded", "Sunbeam", "Honey", "Amber", "Topaz"}},
             {0,
              360,
              0.00,
              0.10,
              0.05,
              0.98,
              {"Onyx", "Smoke", "Ash", "Pearl", "Graphite", "Frost", "Slate", "Ivory"}},
         },
         {{"Mono Shadow", "Matte"},
          {"Silk Pigment Shadow", "High Pigment"},
          {"Foil Drops", "Sparkly"},
          {"Neon Edit", "Vibrant"},
          {"Wash of Colour", "Pale"}}},
        {TYPE_EYEBROWS,
         "eyebrows",
         220,
         {
             {18,
              38,
              0.25,
              0.60,
              0.20,
              0.55,
              {"Taupe", "Auburn", "Chestnut", "Walnut", "Mocha", "Hazel", "Brunette", "Cocoa"}},
             {0,
              360,
              0.00,
              0.15,
              0.05,
              0.30,
              {"Ebony", "Soft Black", "Charcoal", "Espresso", "Jet", "Granite", "Ink", "Midnight"}},
             {28,
              42,
              0.25,
              0.45,
              0.45,
              0.66,
              {"Blonde", "Ash Blonde", "Wheat", "Sandstone", "Honey", "Flax", "Dune", "Straw"}},
         },
         {{"Brow Define Pencil", "Matte"}, {"Brow Pomade", nullptr}, {"Tinted Brow Gel", "Pale"}}},
        {TYPE_BLUSH,
         "blush",
         320,
         {
             {340,
              20,
              0.30,
              0.70,
              0.72,
              0.96,
              {"Flush", "Rosebud", "Peach", "Coral", "Posy", "Sorbet", "Glow", "Cheek"}},
             {315,
              345,
              0.25,
              0.55,
              0.55,
              0.85,
              {"Mauve", "Heather", "Berry", "Plum", "Dusk", "Orchid", "Rosewood", "Wildberry"}},
         },
         {{"Cheek Bloom", "Matte"}, {"Soft Flush Powder", "Pale"}, {"Glow Blush", "Sparkly"}}},
        {TYPE_BRONZER,
         "bronzer",
         210,
         {
             {15,
              32,
              0.35,
              0.65,
              0.45,
              0.78,
              {"Sunkissed", "Terracotta", "Bronze", "Caramel", "Riviera", "Sahara", "Copper",
               "Amber"}},
         },
         {{"Sun Sculpt Bronzer", "Matte"}, {"Terracotta Glow", "Sparkly"}}},
        {TYPE_FOUNDATION,
         "foundation",
         520,
         {}, // skin tones are generated along their own curve
         {{"Second Skin Fluid", "Matte"},
          {"Longwear Foundation", "High Pigment"},
          {"Serum Tint", "Pale"},
          {"Radiant Cream", nullptr}}},
    };
}

// Rounds each channel to a byte and packs them as 0xRRGGBB: a channel of 0.5 becomes 128. The
// clamp keeps a result slightly outside 0 to 1 from spilling into the neighbouring channel.
std::uint32_t hsvToHex(double h, double s, double v) {
    server::Rgb c = server::hsvToRgb(h, s, v);
    auto byte = [](double f) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(f * 255.0), 0L, 255L));
    };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

std::string slug(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// A point on the range of skin tones, t = 0 the fairest and 1 the deepest, with an undertone shift
// of -1 (cool, pinker) to +1 (warm, more golden).
std::uint32_t skinTone(double t, double undertone) {
    // With a neutral undertone, t = 0 gives hue 24, saturation 0.16 and value 0.97, while t = 1
    // gives 20, 0.58 and 0.27. A warm undertone raises hue and saturation, a cool one lowers them.
    double hue = 24.0 + 6.0 * undertone - 4.0 * t;
    double sat = 0.16 + 0.42 * t + 0.05 * undertone;
    double val = 0.97 - 0.70 * std::pow(t, 1.15);
    // For t in 0 to 1 and undertone in -1 to 1 both values already lie inside these limits; the
    // clamps act only on wider input.
    return hsvToHex(hue, std::clamp(sat, 0.08, 0.75), std::clamp(val, 0.18, 1.0));
}

const char* toneWord(double t) {
    static const std::array<const char*, 8> words = {"Porcelain", "Fair", "Light", "Light Medium",
                                                     "Medium",    "Tan",  "Deep",  "Rich"};
    // Splits 0 to 1 into eight equal bands: 0.37 * 8 is 2.96, which selects "Light". The upper
    // limit covers t = 1; t must not be negative.
    return words[std::min<std::size_t>(7, static_cast<std::size_t>(t * 8))];
}

std::string finishFor(const Line& line, double s, double v, SeedRandom& rnd) {
    std::string f = line.finish != nullptr ? line.finish : "";
    auto add = [&](const char* word) {
        if (f.find(word) == std::string::npos) {
            f += f.empty() ? "" : " ";
            f += word;
        }
    };
    if (s > 0.85 && v > 0.6) add("Vibrant");
    if (v > 0.9 && s < 0.3) add("Pale");
    if (rnd.uniform() < 0.06) add("Sparkly");
    return f;
}

} // namespace

// This is the SplitMix64 generator: the state only advances by a fixed step, and the mixing works
// on a copy. Changing any constant or shift changes the catalogue produced by every seed.
std::uint64_t SeedRandom::next() {
    std::uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SeedRandom::uniform() {
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the power 53.
    // The result can be 0 but never 1.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

double SeedRandom::range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

int SeedRandom::pick(int count) {
    // A count of zero or less returns 0 without using up a draw. That 0 is not a valid index into
    // an empty list, so callers need at least one entry.
    return count <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(count));
}

CatalogData SeedCatalog::generate(std::uint64_t seed) {
    SeedRandom rnd(seed);
    CatalogData data;
    for (const char* b : BRANDS) data.brands.emplace_back(b);
    std::sort(data.brands.begin(), data.brands.end());

    std::int64_t nextId = FIRST_COLOR_ID;
    for (const Area& area : areas()) {
        for (int i = 0; i < area.shades; ++i) {
            CatalogShade s;
            s.colorId = nextId++;
            s.productViewId = PRODUCT_VIEW_ID_OFFSET + s.colorId;
            s.productType = area.type;
            s.brand = data.brands[static_cast<std::size_t>(rnd.pick(int(data.brands.size())))];
            const Line& line =
                area.lines[static_cast<std::size_t>(rnd.pick(int(area.lines.size())))];
            s.productLine = line.name;
            int number = 100 + rnd.pick(800);
            double sat = 0, val = 0;
            if (area.type == TYPE_FOUNDATION) {
                double t = rnd.uniform();
                double undertone = rnd.range(-1.0, 1.0);
                s.color = skinTone(t, undertone);
                const char* tone = undertone < -0.33  ? "Cool"
                                   : undertone > 0.33 ? "Warm"
                                                      : "Neutral";
                char prefix = undertone < -0.33 ? 'C' : undertone > 0.33 ? 'W' : 'N';
                int code = 10 + static_cast<int>(t * 80) / 5 * 5;
                s.shadeName = std::string(1, prefix) + std::to_string(code) + " - " + toneWord(t) +
                              " " + tone;
                sat = 0.3;
                val = 0.97 - 0.7 * t;
            } else {
                const Family& f =
                    area.families[static_cast<std::size_t>(rnd.pick(int(area.families.size())))];
                double hueHi = f.hueHi < f.hueLo ? f.hueHi + 360 : f.hueHi;
                double hue = rnd.range(f.hueLo, hueHi);
                sat = rnd.range(f.satLo, f.satHi);
                val = rnd.range(f.valLo, f.valHi);
                s.color = hsvToHex(hue, sat, val);
                std::string word = f.words[static_cast<std::size_t>(rnd.pick(8))];
                std::size_t nounAt = static_cast<std::size_t>(rnd.pick(int(NOUNS.size())));
                if (word == NOUNS[nounAt]) nounAt = (nounAt + 1) % NOUNS.size();
                std::string noun = NOUNS[nounAt];
                switch (rnd.pick(4)) {
                case 0: s.shadeName = std::to_string(number) + " - " + word + " " + noun; break;
                case 1: s.shadeName = word + " " + noun + " - " + std::to_string(number); break;
                default: s.shadeName = word + " " + noun; break;
                }
            }
            std::string finish = finishFor(line, sat, val, rnd);
            if (!finish.empty()) s.finish = finish;
            s.buyUrl = "https://shop.example.com/" + slug(s.brand) + "/" + slug(s.productLine) +
                       "/" + std::to_string(s.colorId);
            double pictureRoll = rnd.uniform();
            std::string id = std::to_string(s.colorId);
            if (pictureRoll < 0.02) {
                s.pictures = Pictures::NONE;
            } else {
                s.pictures = pictureRoll < 0.12 ? Pictures::THUMBNAIL : Pictures::FULL;
                s.imageUrl = "catalog/shade_" + id + ".png";
                s.altImageUrl = "catalog/alt_shade_" + id + ".png";
            }
            data.shades.push_back(std::move(s));
        }
    }

    auto panel = [](const char* file, const char* area, const char* company, const char* hex,
                    const char* current,
                    int types) { return FeaturedPanel{file, area, company, hex, current, types}; };
    data.featured = {
        {"Default",
         {panel("catalog/panel_default_1.jpg", "Lipstick", "", "0x81202C", "lipstick",
                TYPE_LIPSTICK),
          panel("catalog/panel_default_2.jpg", "eyeshadow", "", "0x6A4C93", "eyeshadow",
                TYPE_EYESHADOW),
          panel("catalog/panel_default_3.jpg", "blush", "", "15237266", "blush", TYPE_BLUSH),
          panel("catalog/panel_default_4.jpg", "foundation", "", "0xD9A982", "foundation",
                TYPE_FOUNDATION)}},
        {"Berry Season",
         {panel("catalog/panel_berry_1.jpg", "Lipstick", "Calyxa,", "0x7B2145", "lipstick",
                TYPE_LIPSTICK),
          panel("catalog/panel_berry_2.jpg", "Lip Gloss", "Lunessa,", "0x9C2F5E", "lipgloss",
                TYPE_LIPGLOSS),
          panel("catalog/panel_berry_3.jpg", "blush", "Mirabeth,", "0xB5577A", "blush",
                TYPE_BLUSH)}},
        {"Bronze Hour",
         {panel("catalog/panel_bronze_1.jpg", "bronzer", "Dunmere,", "0xB07A4F", "bronzer",
                TYPE_BRONZER),
          panel("catalog/panel_bronze_2.jpg", "eyeshadow", "Gildane,", "0xC9A24A", "eyeshadow",
                TYPE_EYESHADOW),
          panel("catalog/panel_bronze_3.jpg", "Lipstick", "Fiorai,", "11826757", "lipstick",
                TYPE_LIPSTICK)}},
        {"Soft Neutrals",
         {panel("catalog/panel_neutral_1.jpg", "Lipstick", "Amarelle,", "0xC08A7A", "lipstick",
                TYPE_LIPSTICK),
          panel("catalog/panel_neutral_2.jpg", "eyebrows", "Halvea,", "0x5A4032", "eyebrows",
                TYPE_EYEBROWS),
          panel("catalog/panel_neutral_3.jpg", "foundation", "Isolune,", "0xE2B998", "foundation",
                TYPE_FOUNDATION),
          panel("catalog/panel_neutral_4.jpg", "eyeshadow", "Brisova,", "0x8C7B6B", "eyeshadow",
                TYPE_EYESHADOW)}},
        {"Bold Brights",
         {panel("catalog/panel_bright_1.jpg", "Lipstick", "Elvessa,", "0xD7263D", "lipstick",
                TYPE_LIPSTICK),
          panel("catalog/panel_bright_2.jpg", "eyeshadow", "Kimbral,", "0x1B98E0", "eyeshadow",
                TYPE_EYESHADOW),
          panel("catalog/panel_bright_3.jpg", "Lip Gloss", "Jorvane,", "0xF25C9A", "lipgloss",
                TYPE_LIPGLOSS)}},
    };
    data.shareTexts = {
        "My new look from Veluna",
        "I found this shade with Veluna Mobile and tried it on. What do you think?",
        "Trying on shades with Veluna Mobile!",
    };
    return data;
}

namespace {

// Each product type's makeup key: the area name lower-cased without spaces.
constexpr std::array<std::pair<const char*, int>, 7> MAKEUP_KEYS = {{
    {"lipstick", TYPE_LIPSTICK},
    {"lipgloss", TYPE_LIPGLOSS},
    {"eyeshadow", TYPE_EYESHADOW},
    {"eyebrows", TYPE_EYEBROWS},
    {"blush", TYPE_BLUSH},
    {"bronzer", TYPE_BRONZER},
    {"foundation", TYPE_FOUNDATION},
}};

} // namespace

std::optional<int> productTypeForArea(const std::string& makeupArea) {
    std::string a;
    for (char c : makeupArea)
        if (c != ' ') a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, type] : MAKEUP_KEYS)
        if (a == name) return type;
    return std::nullopt;
}

std::string makeupKeyForType(int productType) {
    for (const auto& [name, type] : MAKEUP_KEYS)
        if (type == productType) return name;
    return "";
}

} // namespace veluna::catalog
