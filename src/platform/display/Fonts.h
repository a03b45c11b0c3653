#pragma once
// The app's embedded typefaces by name, mapped to installed faces. Known names:
// "Helvetica_45_Light" and "Helvetica_55_Roman" -> Nimbus Sans regular (45 asks for a light weight,
// which falls back to regular when no light face is installed), "Helvetica_67_Medium_Condensed" ->
// Nimbus Sans Narrow regular, "Helvetica_87_Heavy_Condensed" -> Nimbus Sans Narrow bold.
// Any other name is used as a font family as it is.

#include <string>
#include <vector>

namespace veluna {

struct FontFace {
    std::string family;
    int weight = 400; // CSS-like: 300 light, 400 regular, 700 bold
    bool registered = false;
};

class Fonts {
public:
    static constexpr const char* HELVETICA_45_LIGHT = "Helvetica_45_Light";
    static constexpr const char* HELVETICA_55_ROMAN = "Helvetica_55_Roman";
    static constexpr const char* HELVETICA_67_MEDIUM_CONDENSED = "Helvetica_67_Medium_Condensed";
    static constexpr const char* HELVETICA_87_HEAVY_CONDENSED = "Helvetica_87_Heavy_Condensed";

    // Makes an embedded name known (start-up registers the four); false for an unknown name.
    static bool registerFont(const std::string& name);
    static void registerDefaults();
    static bool isRegistered(const std::string& name);
    static std::vector<std::string> registered();
    // The face to draw `name` with; `bold` raises the weight.
    static FontFace resolve(const std::string& name, bool bold = false);
};

} // namespace veluna
