#pragma once
// The display tree as JSON for inspection: one object per node with name, type, path, visible,
// alpha, x, y, global bounds [x, y, w, h], text (text fields), frame (multi-frame artwork) and
// children. The platform's alert, when shown, follows the app's nodes as the last child of the
// root, under the path "alert", with its title, message and buttons.

#include <nlohmann/json.hpp>

#include "platform/device/NativeAlert.h"
#include "platform/display/Node.h"

namespace veluna {

class TreeDump {
public:
    static nlohmann::json node(const Node& node);
    // `overlay` is the alert's own tree (drawn above `root`), used when `alert` is given.
    static nlohmann::json screen(const Node& root, const NativeAlert* alert, const Node* overlay);
};

} // namespace veluna
