/*
 * Builds the JSON recursively: a call makes the object of one node and appends its children's
 * objects in child order. Paths are handed down instead of being worked out per node, so the
 * alert's tree can be written under a prefix of its own.
 */
#include "platform/backend/TreeDump.h"

#include "platform/backend/NodeQuery.h"
#include "platform/display/MovieClip.h"
#include "platform/display/TextField.h"

namespace veluna {

namespace {
nlohmann::json nodeWithPath(const Node& n, const std::string& path) {
    nlohmann::json j;
    j["name"] = NodeQuery::displayName(n);
    j["type"] = n.typeName();
    j["path"] = path;
    j["visible"] = n.visible;
    j["alpha"] = n.alpha();
    j["x"] = n.x();
    j["y"] = n.y();
    Rect b = n.getBounds(nullptr);
    j["bounds"] = {b.x, b.y, b.width, b.height};
    if (auto* text = dynamic_cast<const TextField*>(&n)) j["text"] = text->text();
    if (auto* clip = dynamic_cast<const MovieClip*>(&n); clip && clip->totalFrames() > 1) {
        j["frame"] = clip->currentFrame();
        j["totalFrames"] = clip->totalFrames();
    }
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : n.children()) {
        std::string name = NodeQuery::displayName(*child);
        // The root's path is empty, so its children get no leading slash: "menu" first, then
        // "menu/ok" below it.
        children.push_back(nodeWithPath(*child, path.empty() ? name : path + "/" + name));
    }
    j["children"] = std::move(children);
    return j;
}
} // namespace

nlohmann::json TreeDump::node(const Node& n) { return nodeWithPath(n, NodeQuery::path(n)); }

nlohmann::json TreeDump::screen(const Node& root, const NativeAlert* alert, const Node* overlay) {
    nlohmann::json j = node(root);
    if (alert) {
        // Starting at "alert" gives the overlay's children paths such as "alert/button1". The
        // assignments below then replace the overlay root's own name, type and visibility; without
        // an overlay they fill an empty object.
        nlohmann::json a = overlay ? nodeWithPath(*overlay, "alert") : nlohmann::json::object();
        a["name"] = "alert";
        a["type"] = "Alert";
        a["path"] = "alert";
        a["visible"] = true;
        a["title"] = alert->title;
        a["message"] = alert->message;
        a["buttons"] = alert->buttons;
        j["children"].push_back(std::move(a));
    }
    return j;
}

} // namespace veluna
