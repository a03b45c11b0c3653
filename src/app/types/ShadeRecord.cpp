#include "app/types/ShadeRecord.h"

#include <cmath>

#include "app/types/ColorText.h"

namespace veluna {

namespace {

bool isHexColorText(const std::string& text) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// An integer, the text of one, or a real without a fraction.
std::optional<int64_t> wholeNumber(const Value& v) {
    if (v.isInt()) return v.toInt();
    if (v.isReal()) {
        double d = v.toReal();
        // The bound is tested before the cast because converting a double outside the int64_t
        // range is undefined. It also lies just under 2^53, up to which a double holds every
        // integer exactly. 12.0 gives 12, 12.5 gives nothing.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return static_cast<int64_t>(d);
        return std::nullopt;
    }
    if (v.isText()) {
        const std::string& t = v.toText();
        // Eighteen digits stay below 10^18 and so fit int64_t. A minus sign is accepted only in
        // first place; "+5" and "5.0" give nothing.
        if (t.empty() || t.size() > 18) return std::nullopt;
        for (size_t i = 0; i < t.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(t[i])) && !(i == 0 && t[i] == '-'))
                return std::nullopt;
        return v.toInt(0);
    }
    return std::nullopt;
}

Value textField(const Value& v) {
    return Value(v.isText() ? ShadeRecord::clip(v.toText(), ShadeRecord::MAX_TEXT_BYTES) : "");
}

} // namespace

std::string ShadeRecord::clip(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte to be dropped; if it is a continuation byte, the cut lies inside
    // a character. With a two-byte character at bytes 4 and 5, a limit of 5 steps back to 4.
    size_t end = maxBytes;
    // Step back over continuation bytes so that no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::optional<Value> ShadeRecord::sanitize(const Value& record) {
    if (!record.isList()) return std::nullopt;
    const Value& colorValue = record[COLOR];
    if (!colorValue.isText() || !isHexColorText(colorValue.toText())) return std::nullopt;
    std::optional<int64_t> id = wholeNumber(record[COLOR_ID]);
    if (!id || *id <= 0) return std::nullopt;

    ValueList out(FIELDS);
    out[COLOR] = Value(colorValue.toText());
    out[PRODUCT_LINE] = textField(record[PRODUCT_LINE]);
    out[SHADE_NAME] = textField(record[SHADE_NAME]);
    out[BRAND] = textField(record[BRAND]);
    out[COLOR_ID] = Value(*id);
    out[PRODUCT_VIEW_ID] = Value(wholeNumber(record[PRODUCT_VIEW_ID]).value_or(-1));
    const Value& finish = record[FINISH];
    out[FINISH] = finish.isText() ? textField(finish) : Value::null();
    const Value& unread = record[UNREAD];
    out[UNREAD] = unread.isList() || unread.isDict() ? Value::null()
                  : unread.isText()                  ? textField(unread)
                                                     : unread;
    out[BUY_URL] = textField(record[BUY_URL]);
    out[IMAGE_URL] = textField(record[IMAGE_URL]);
    out[ALT_IMAGE_URL] = textField(record[ALT_IMAGE_URL]);
    return Value::list(std::move(out));
}

Value ShadeRecord::favorite(const Value& details, const std::string& makeupArea) {
    ValueList out;
    out.reserve(FIELDS + 1);
    for (size_t i = 0; i < FIELDS; ++i) {
        const Value& v = details[i];
        out.push_back(v.isText() ? textField(v) : v);
    }
    out.push_back(Value(clip(makeupArea, MAX_TEXT_BYTES)));
    return Value::list(std::move(out));
}

std::vector<Value> ShadeRecord::sanitizeList(const Value& answer) {
    std::vector<Value> out;
    if (!answer.isList()) return out;
    out.reserve(answer.size());
    for (const Value& record : answer.asList())
        if (std::optional<Value> r = sanitize(record)) out.push_back(std::move(*r));
    return out;
}

uint32_t ShadeRecord::color(const Value& record) {
    const Value& c = record[COLOR];
    return c.isText() ? colorFromHexText(c.toText()) : 0;
}

int64_t ShadeRecord::colorId(const Value& record) { return record[COLOR_ID].toInt(0); }

std::string ShadeRecord::text(const Value& record, size_t position) {
    const Value& v = record[position];
    return v.isText() ? v.toText() : std::string();
}

} // namespace veluna
