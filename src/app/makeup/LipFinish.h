#pragma once
// How a lip product looks in the true-colour rendering, from its product type text (a shade
// record's field 6: "Matte", "Satin", "Sparkly", ...). One table maps the type words to finishes;
// a text that names none of them (or an empty one) takes the area's own finish: cream for a
// lipstick, gloss for a lip gloss.

#include <string_view>

namespace veluna::makeup {

struct LipFinish {
    // How far the lip's colour moves toward the shade at intensity 1 (0..1).
    double opacity = 0.9;
    // Strength (0..1) and size (share of the lip's lit side, 0..1) of the specular highlight.
    double specular = 0.0;
    double specularSize = 0.0;
    // Strength of the glitter (0..1).
    double shimmer = 0.0;
    // How much of the lip's own fine detail (creases, grain) shows; 1 keeps it as it is.
    double detail = 1.0;
    bool operator==(const LipFinish&) const = default;
};

enum class LipArea { Lipstick, Lipgloss };

// The finish of a product type text for an area. Case and the words around the finish word do not
// matter ("Soft Matte" is matte); of several finish words the one earliest in the text wins.
LipFinish lipFinish(std::string_view productType, LipArea area);

} // namespace veluna::makeup
