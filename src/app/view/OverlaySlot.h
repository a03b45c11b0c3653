#pragma once
// One overlay of the main view (the prompt, the help, the favourites panel, a landing, the
// countdown, the share screen): at most one node of its kind on top of the view at a time.
//
// `open` puts a made node on top of the parent and hears its closing event; `close` drops every
// subscription to the node, takes it off the parent and lets it go on the loop's next turn, since
// the node may be the sender of the event being handled. What else opening or closing means
// (bars shown, lists reloaded) stays with the owner, around these calls.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/core/Subscription.h"
#include "platform/display/Node.h"

namespace veluna {

template <class T> class OverlaySlot {
public:
    explicit OverlaySlot(Node& parent) : _parent(parent) {}
    OverlaySlot(const OverlaySlot&) = delete;
    OverlaySlot& operator=(const OverlaySlot&) = delete;
    ~OverlaySlot() { _subs.clear(); }

    // Puts `node` on top of the parent (closing one still open first, without its owner's
    // extras); `closeEvent` from it calls `onClose`, which is expected to close the slot.
    T& open(std::shared_ptr<T> node, const std::string& closeEvent, std::function<void()> onClose) {
        close();
        _node = std::move(node);
        _subs.push_back(_node->on(closeEvent, std::move(onClose)));
        _parent.addChild(_node);
        return *_node;
    }
    // Another event of the open node heard until it closes.
    void listen(Subscription sub) { _subs.push_back(std::move(sub)); }
    // Nothing happens when the slot is empty.
    void close() {
        if (!_node) return;
        _subs.clear();
        _parent.removeChild(_node.get());
        EventLoop::releaseLater(std::move(_node));
        _node.reset();
    }

    bool isOpen() const { return _node != nullptr; }
    explicit operator bool() const { return isOpen(); }
    T* get() const { return _node.get(); }
    T* operator->() const { return _node.get(); }

private:
    Node& _parent;
    std::shared_ptr<T> _node;
    std::vector<Subscription> _subs;
};

} // namespace veluna
