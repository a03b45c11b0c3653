#pragma once
// The local stores the app keeps between runs, and their keys.

namespace veluna {

struct StoreNames {
    // "guid": guid (text).
    static constexpr const char* GUID = "guid";
    // "defaults": makeupSection (text), hex (lower-case hex text), and the first-run area markers.
    static constexpr const char* DEFAULTS = "defaults";
    // "settings": list (brand names), firstRun (true).
    static constexpr const char* SETTINGS = "settings";
    // "prompt": prompt ("selected" or "unselected").
    static constexpr const char* PROMPT = "prompt";
    // "favorites": favorites (list of favourite records).
    static constexpr const char* FAVORITES = "favorites";

    static constexpr const char* KEY_GUID = "guid";
    static constexpr const char* KEY_MAKEUP_SECTION = "makeupSection";
    static constexpr const char* KEY_HEX = "hex";
    static constexpr const char* KEY_LIST = "list";
    static constexpr const char* KEY_FIRST_RUN = "firstRun";
    static constexpr const char* KEY_PROMPT = "prompt";
    static constexpr const char* KEY_FAVORITES = "favorites";
};

} // namespace veluna
