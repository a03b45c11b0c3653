#include "tools/seedcatalog/CatalogCsv.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>

namespace veluna::catalog {

const char* CatalogCsv::HEADER = "color_id,product_view_id,product_type,brand,product_line,"
                                 "shade_name,color,finish,buy_url,image_url,alt_image_url,pictures";

namespace {

constexpr std::size_t COLUMNS = 12;

void field(std::ostream& out, const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
        out << s;
        return;
    }
    out << '"';
    for (char c : s) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

// Whether `s` is UTF-8 text the stores and the JSON answers can carry: well formed (no overlong
// forms, surrogates or code points past U+10FFFF) and without NUL.
bool isText(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = p[i];
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || c == 0 || i + len > n || (c >= 0xC0 && c < 0xC2) || c > 0xF4) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        if ((len == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))) ||
            (len == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))))
            return false;
        i += len;
    }
    return true;
}

const char* const COLUMN_NAMES[] = {"color_id",     "product_view_id", "product_type",  "brand",
                                    "product_line", "shade_name",      "color",         "finish",
                                    "buy_url",      "image_url",       "alt_image_url", "pictures"};

const char* picturesText(Pictures p) {
    switch (p) {
    case Pictures::NONE: return "none";
    case Pictures::THUMBNAIL: return "thumbnail";
    default: return "full";
    }
}

// Reads one record; false at the end of input. Line numbers count physical lines.
bool readRecord(std::istream& in, std::vector<std::string>& fields, std::size_t& line,
                std::string& error) {
    fields.assign(1, "");
    bool quoted = false;
    bool any = false;
    int c;
    while ((c = in.get()) != EOF) {
        any = true;
        char ch = static_cast<char>(c);
        if (quoted) {
            if (ch == '"') {
                if (in.peek() == '"') {
                    in.get();
                    fields.back() += '"';
                } else {
                    quoted = false;
                }
            } else {
                if (ch == '\n') ++line;
                fields.back() += ch;
            }
        } else if (ch == '"' && fields.back().empty()) {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else if (ch == '\n') {
            ++line;
            break;
        } else if (ch != '\r') {
            fields.back() += ch;
        }
        if (fields.back().size() > CatalogCsv::MAX_FIELD_LENGTH) {
            error = "field too long";
            return false;
        }
    }
    if (quoted) {
        error = "unterminated quoted field";
        return false;
    }
    return any;
}

// Succeeds only if the whole text is one number that fits T: "12a", " 12" and "+12" all fail, as
// does a value out of range.
template <typename T> bool number(const std::string& s, T& out, int base = 10) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out, base);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

std::optional<std::string> optionalText(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

} // namespace

void CatalogCsv::write(std::ostream& out, const std::vector<CatalogShade>& shades) {
    out << HEADER << "\n";
    char hex[8];
    for (const CatalogShade& s : shades) {
        // Six digits and the terminating null fit in hex; the mask keeps a value with high bits
        // set from needing more than six digits.
        std::snprintf(hex, sizeof hex, "%06X", s.color & 0xFFFFFFu);
        out << s.colorId << ',' << s.productViewId << ',' << s.productType << ',';
        field(out, s.brand);
        out << ',';
        field(out, s.productLine);
        out << ',';
        field(out, s.shadeName);
        out << ',' << hex << ',';
        field(out, s.finish.value_or(""));
        out << ',';
        field(out, s.buyUrl.value_or(""));
        out << ',';
        field(out, s.imageUrl.value_or(""));
        out << ',';
        field(out, s.altImageUrl.value_or(""));
        out << ',' << picturesText(s.pictures) << "\n";
    }
}

bool CatalogCsv::read(std::istream& in, std::vector<CatalogShade>& shades, std::string& error) {
    std::vector<CatalogShade> rows;
    std::vector<std::string> f;
    std::size_t line = 1;
    std::string err;
    auto fail = [&](std::size_t at, const std::string& what) {
        error = "line " + std::to_string(at) + ": " + what;
        return false;
    };
    if (!readRecord(in, f, line, err)) return fail(1, err.empty() ? "empty file" : err);
    std::string header;
    for (std::size_t i = 0; i < f.size(); ++i) header += (i ? "," : "") + f[i];
    if (header != HEADER) return fail(1, std::string("the header must be ") + HEADER);
    while (true) {
        std::size_t at = line;
        if (!readRecord(in, f, line, err)) {
            if (!err.empty()) return fail(at, err);
            break;
        }
        if (f.size() == 1 && f[0].empty()) continue; // blank line
        if (f.size() != COLUMNS) {
            return fail(at, "expected " + std::to_string(COLUMNS) + " fields, found " +
                                std::to_string(f.size()));
        }
        for (std::size_t i = 0; i < COLUMNS; ++i) {
            if (!isText(f[i])) {
                return fail(at, std::string(COLUMN_NAMES[i]) +
                                    " is not UTF-8 text (save the file as UTF-8)");
            }
        }
        CatalogShade s;
        std::uint32_t color = 0;
        if (!number(f[0], s.colorId) || s.colorId <= 0)
            return fail(at, "color_id must be a positive integer");
        if (!number(f[1], s.productViewId)) return fail(at, "product_view_id must be an integer");
        if (!number(f[2], s.productType) || makeupKeyForType(s.productType).empty())
            return fail(at, "product_type must be one of 100, 103, 104, 106, 109, 110, 112");
        if (f[3].empty() || f[4].empty() || f[5].empty())
            return fail(at, "brand, product_line and shade_name must not be empty");
        if (f[6].size() != 6 || !number(f[6], color, 16))
            return fail(at, "color must be six hexadecimal digits");
        s.brand = f[3];
        s.productLine = f[4];
        s.shadeName = f[5];
        s.color = color;
        s.finish = optionalText(f[7]);
        s.buyUrl = optionalText(f[8]);
        s.imageUrl = optionalText(f[9]);
        s.altImageUrl = optionalText(f[10]);
        if (f[11] == "full" || (f[11].empty() && s.imageUrl)) s.pictures = Pictures::FULL;
        else if (f[11] == "thumbnail") s.pictures = Pictures::THUMBNAIL;
        else if (f[11] == "none" || f[11].empty()) s.pictures = Pictures::NONE;
        else return fail(at, "pictures must be full, thumbnail or none");
        rows.push_back(std::move(s));
    }
    shades = std::move(rows);
    return true;
}

} // namespace veluna::catalog
