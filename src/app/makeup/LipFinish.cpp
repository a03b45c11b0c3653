#include "app/makeup/LipFinish.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace veluna::makeup {

namespace {

// A lipstick is close to opaque: worn, the lip takes the shade's own colour and only its fine
// detail shows through; a sheer tint or a gloss lets about half of the lip's colour show. No finish
// covers fully at intensity 1, so that the intensity slider's top (1.3) still strengthens every
// one of them.
constexpr LipFinish MATTE{0.97, 0.0, 0.0, 0.0, 0.75};
constexpr LipFinish SATIN{0.93, 0.25, 0.3, 0.0, 1.0};
constexpr LipFinish CREAM{0.95, 0.12, 0.2, 0.0, 1.0};
constexpr LipFinish PIGMENT{0.97, 0.1, 0.2, 0.0, 0.9};
constexpr LipFinish VIBRANT{0.95, 0.3, 0.3, 0.0, 1.0};
constexpr LipFinish SHEER{0.5, 0.15, 0.25, 0.0, 1.0};
constexpr LipFinish GLOSS{0.6, 0.6, 0.35, 0.0, 1.1};
constexpr LipFinish SHIMMER{0.88, 0.35, 0.3, 0.5, 1.0};

struct Named {
    std::string_view word;
    LipFinish finish;
};

// The type words of the catalogue and their finishes; "pale" is a sheer tint.
constexpr Named TABLE[] = {
    {"matte", MATTE},     {"satin", SATIN},      {"cream", CREAM},    {"creme", CREAM},
    {"pigment", PIGMENT}, {"vibrant", VIBRANT},  {"sheer", SHEER},    {"pale", SHEER},
    {"gloss", GLOSS},     {"shine", GLOSS},      {"sparkl", SHIMMER}, {"shimmer", SHIMMER},
    {"glitter", SHIMMER}, {"metallic", SHIMMER}, {"frost", SHIMMER},  {"pearl", SHIMMER},
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

LipFinish lipFinish(std::string_view productType, LipArea area) {
    const std::string text = lower(productType);
    size_t best = std::string::npos;
    LipFinish found = area == LipArea::Lipstick ? CREAM : GLOSS;
    for (const Named& n : TABLE) {
        const size_t at = text.find(n.word);
        if (at < best) {
            best = at;
            found = n.finish;
        }
    }
    return found;
}

} // namespace veluna::makeup
