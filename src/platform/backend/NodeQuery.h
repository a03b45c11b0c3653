#pragma once
// Naming and finding nodes for automation and dumps. A node's display name is its `name`, or its
// class name when no member names it; its path is the display names from the root (excluded)
// down to it, joined by "/". A query with a "/" is a path; a bare word means the first node, in
// drawing order from the back, that is visible on screen and has that name or class name.

#include <string>

#include "platform/display/Node.h"

namespace veluna {

class NodeQuery {
public:
    static std::string displayName(const Node& node);
    static std::string path(const Node& node);
    // Visible itself and through every ancestor.
    static bool shownOnScreen(const Node& node);
    // nullptr when nothing matches. A path must match from the root's children down.
    static Node* find(Node& root, const std::string& query);
};

} // namespace veluna
