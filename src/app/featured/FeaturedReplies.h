#pragma once
// Readers of the two featured replies as the landing and the menu use them. The replies come
// from the network and are treated as hostile: a panel is kept only when it is whole (every
// attribute present, a readable colour, a product type the try-on knows), a collection name only
// when it is non-empty text, and both lists are capped so that a reply of hundreds of entries
// cannot flood the screen. Panel pictures are fetched only from web addresses, never from a path
// on the device.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/utils/WebApi.h"
#include "platform/core/Expected.h"

namespace veluna {

struct FeaturedReplies {
    static constexpr size_t MAX_PANELS = 24;
    static constexpr size_t MAX_COLLECTIONS = 40;

    // The whole panels of a panels reply, in order, at most MAX_PANELS; an error when the text
    // is not an XML document. A document without whole panels gives an empty list.
    static Expected<std::vector<WebApi::Panel>> readPanels(const std::string& xml);
    // The collection names of a featured list reply, at most MAX_COLLECTIONS.
    static Expected<std::vector<std::string>> readCollections(const std::string& json);
    // Whether a panel's picture address may be fetched: http or https with a host.
    static bool isWebAddress(const std::string& address);
};

} // namespace veluna
