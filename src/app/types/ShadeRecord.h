#pragma once
// One matched product shade: the positional list of eleven values that an element of the
// GetMatchingColors answer is, and that the strip, the product bar, the favourites and applyAsset
// read. A favourite record is the same eleven values with the makeup area appended.
//
// Records come from the catalogue service and from the favourites store, so they are checked
// before any screen reads them: `sanitize` gives a fresh list of exactly eleven values whose
// positions have the types the readers expect, or nothing when the record cannot be shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace veluna {

class ShadeRecord {
public:
    static constexpr size_t COLOR = 0;           // text, six hexadecimal digits RRGGBB
    static constexpr size_t PRODUCT_LINE = 1;    // text
    static constexpr size_t SHADE_NAME = 2;      // text
    static constexpr size_t BRAND = 3;           // text
    static constexpr size_t COLOR_ID = 4;        // integer; the key of favourites
    static constexpr size_t PRODUCT_VIEW_ID = 5; // integer
    static constexpr size_t FINISH = 6;          // text or null
    static constexpr size_t UNREAD = 7;          // carried along, read by nobody
    static constexpr size_t BUY_URL = 8;         // text
    static constexpr size_t IMAGE_URL = 9;       // text
    static constexpr size_t ALT_IMAGE_URL = 10;  // text
    static constexpr size_t MAKEUP_AREA = 11;    // text, favourite records only
    static constexpr size_t FIELDS = 11;

    // Texts longer than this many bytes are cut (at a character boundary): no label or address
    // needs more, and a hostile answer cannot make every later copy huge.
    static constexpr size_t MAX_TEXT_BYTES = 2048;

    // The record as eleven checked values, or nothing when it is not a list, its colour is not
    // hexadecimal text of one to six digits, or its colour id is not a positive integer (or the
    // text of one). Texts of the wrong type become "", a product view id that is not an integer
    // becomes -1, and missing positions are filled in the same way; positions past the eleventh
    // are dropped, so that a favourite's area always lands at position 11.
    static std::optional<Value> sanitize(const Value& record);
    // The records of an answer that can be shown, in answer order; anything but a list gives none.
    static std::vector<Value> sanitizeList(const Value& answer);

    // Readers of a sanitized record.
    static uint32_t color(const Value& record);
    static int64_t colorId(const Value& record);
    static std::string text(const Value& record, size_t position);

    // The favourite record stored for `details` worn on `makeupArea`: its first eleven values with
    // every text, at every position, cut to MAX_TEXT_BYTES, and the area appended.
    static Value favorite(const Value& details, const std::string& makeupArea);

    // `text` cut to at most `maxBytes` bytes without splitting a UTF-8 character.
    static std::string clip(const std::string& text, size_t maxBytes);
};

} // namespace veluna
