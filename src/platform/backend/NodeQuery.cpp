#include "platform/backend/NodeQuery.h"

#include <functional>

namespace veluna {

std::string NodeQuery::displayName(const Node& node) {
    return node.name.empty() ? std::string(node.typeName()) : node.name;
}

std::string NodeQuery::path(const Node& node) {
    if (!node.parent()) return "";
    std::string p = displayName(node);
    for (const Node* n = node.parent(); n && n->parent(); n = n->parent())
        p = displayName(*n) + "/" + p;
    return p;
}

bool NodeQuery::shownOnScreen(const Node& node) {
    for (const Node* n = &node; n; n = n->parent())
        if (!n->visible) return false;
    return true;
}

Node* NodeQuery::find(Node& root, const std::string& query) {
    if (query.empty()) return nullptr;
    if (query.find('/') != std::string::npos) {
        Node* at = &root;
        size_t start = 0;
        while (at && start <= query.size()) {
            size_t slash = query.find('/', start);
            std::string part =
                query.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            Node* next = nullptr;
            for (const auto& child : at->children()) {
                if (displayName(*child) == part) {
                    next = child.get();
                    break;
                }
            }
            at = next;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return at;
    }
    std::function<Node*(Node&)> walk = [&](Node& n) -> Node* {
        if (!n.visible) return nullptr;
        if (&n != &root && (n.name == query || query == n.typeName())) return &n;
        for (const auto& child : n.children())
            if (Node* hit = walk(*child)) return hit;
        return nullptr;
    };
    return walk(root);
}

} // namespace veluna
