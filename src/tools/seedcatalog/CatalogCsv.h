#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "catalog/CatalogTypes.h"

// The catalogue's CSV form (RFC 4180: comma separated, fields with commas, quotes or line breaks
// in double quotes, quotes doubled). The first line names the columns, in this order:
//   color_id,product_view_id,product_type,brand,product_line,shade_name,color,finish,buy_url,
//   image_url,alt_image_url,pictures
// color is six hexadecimal digits RRGGBB; an empty finish or address means "absent"; pictures is
// "full", "thumbnail" or "none" (which generated pictures exist for "catalog/" image names).
namespace veluna::catalog {

class CatalogCsv {
public:
    static constexpr std::size_t MAX_FIELD_LENGTH = 2048;

    static void write(std::ostream& out, const std::vector<CatalogShade>& shades);

    // Reads every row or none: on the first bad row (text that is not UTF-8 included), returns
    // false with a message naming its line.
    static bool read(std::istream& in, std::vector<CatalogShade>& shades, std::string& error);

    static const char* HEADER;
};

} // namespace veluna::catalog
