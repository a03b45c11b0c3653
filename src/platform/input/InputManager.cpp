#include "platform/input/InputManager.h"

#include <algorithm>

#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {
// A function-local static exists from its first use, whatever the order of static initialisation.
// Constructors append and destructors remove, so the back is the newest manager still alive.
std::vector<InputManager*>& live() {
    static std::vector<InputManager*> list;
    return list;
}

// The node and its parents up to the root, nearest first.
std::vector<std::weak_ptr<Node>> chainOf(const std::shared_ptr<Node>& node) {
    // Weak entries let a node be destroyed by a listener while the chain is in use; such an entry
    // then locks to null and is skipped.
    std::vector<std::weak_ptr<Node>> chain;
    for (Node* n = node.get(); n; n = n->parent()) chain.push_back(n->weak_from_this());
    return chain;
}

bool inChain(const std::vector<std::weak_ptr<Node>>& chain, const Node* n) {
    return std::any_of(
        chain.begin(), chain.end(),
        [n](const std::weak_ptr<Node>& w) { return w.lock().get() == n; });
}

// The deepest node that holds both (each counts as holding itself); null when they share none.
std::shared_ptr<Node> commonAncestor(const std::shared_ptr<Node>& a,
                                     const std::shared_ptr<Node>& b) {
    if (!a || !b) return nullptr;
    for (Node* n = a.get(); n; n = n->parent())
        if (n->contains(b.get())) return n->shared_from_this();
    return nullptr;
}
} // namespace

// Members are initialised in the order they are declared: _thresholds reads _dpi and _recognizer
// reads _thresholds, so those declarations must keep their order.
InputManager::InputManager(std::shared_ptr<Stage> stage, double dpi)
    : _stage(std::move(stage)), _dpi(dpi > 0.0 ? dpi : GestureThresholds::DEFAULT_DPI),
      _thresholds(GestureThresholds::forDpi(_dpi)), _recognizer(_thresholds),
      _observers(std::make_shared<std::vector<Observer>>()) {
    live().push_back(this);
}

InputManager::~InputManager() {
    auto& l = live();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

InputManager* InputManager::instanceIfAny() { return live().empty() ? nullptr : live().back(); }

Subscription InputManager::onSample(std::function<void(const Sample&)> listener) {
    uint64_t id = _nextObserver++;
    _observers->push_back(
        {id, std::make_shared<std::function<void(const Sample&)>>(std::move(listener))});
    std::weak_ptr<std::vector<Observer>> weak = _observers;
    return Subscription([weak, id] {
        if (auto list = weak.lock())
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [id](const Observer& o) { return o.id == id; }),
                        list->end());
    });
}

void InputManager::notify(const Sample& s) {
    // Listeners may subscribe or unsubscribe while being called, hence the copy. An observer added
    // now waits for the next sample, and one removed earlier in this pass is skipped by the id
    // check. The copied shared pointer keeps a function alive while it unsubscribes itself.
    auto snapshot = *_observers;
    for (const auto& o : snapshot) {
        bool still = std::any_of(_observers->begin(), _observers->end(),
                                 [&](const Observer& x) { return x.id == o.id; });
        if (still) (*o.fn)(s);
    }
}

std::shared_ptr<Node> InputManager::targetAt(const Point& p) {
    // Without a stage there is no target: node events are skipped, while observers and the
    // recognizer still get the touch.
    if (!_stage) return nullptr;
    Node* hit = _stage->hitTarget(p);
    if (!hit) return _stage;
    return hit->shared_from_this();
}

void InputManager::announce(Node& node, const char* type, bool bubbles, int id, const Point& p,
                            double t, int offsetX) {
    TouchEvent e(type, bubbles, id, p, t);
    // Local coordinates are worked out for the announced node, so each node of a roll-over
    // sequence gets the point in its own space.
    Point local = node.globalToLocal(p);
    e.localX = local.x;
    e.localY = local.y;
    e.offsetX = offsetX;
    auto keep = node.shared_from_this(); // a listener may remove the node from its owner
    node.dispatch(e);
}

void InputManager::updateOver(Finger& finger, const std::shared_ptr<Node>& hit, int id,
                              const Point& p, double t) {
    std::shared_ptr<Node> previous = finger.over.empty() ? nullptr : finger.over.front().lock();
    if (previous == hit && !finger.over.empty()) return;
    auto chain = chainOf(hit);
    auto old = std::move(finger.over);
    // The new chain is stored before anything is announced, and `finger` is not used after this
    // line: a listener may end the press and so destroy it. The rest works on the local chains.
    finger.over = chain;
    if (previous) announce(*previous, TouchEvent::TOUCH_OUT, true, id, p, t);
    // Nodes left are told from the inside out, nodes entered from the outside in. Moving from one
    // button to its sibling in a panel rolls out of the first and over the second; the panel,
    // found in both chains, hears neither.
    for (const auto& w : old) {
        auto n = w.lock();
        if (n && !inChain(chain, n.get()))
            announce(*n, TouchEvent::TOUCH_ROLL_OUT, false, id, p, t);
    }
    if (!hit) return;
    announce(*hit, TouchEvent::TOUCH_OVER, true, id, p, t);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto n = it->lock();
        if (n && !inChain(old, n.get())) announce(*n, TouchEvent::TOUCH_ROLL_OVER, false, id, p, t);
    }
}

void InputManager::touchDown(int id, double x, double y, double timeMs) {
    Point p{x, y};
    if (_fingers.contains(id)) finish(id, _fingers[id].point, timeMs, TouchEnd::Left);
    bool primary = !_primary.has_value();
    if (primary) {
        _primary = id;
        _lastPoint = p;
        _recognizer.down(p, timeMs);
    }
    notify({TouchPhase::Down, id, p, timeMs, primary});
    auto hit = targetAt(p);
    Finger& finger = _fingers[id];
    finger.point = p;
    finger.downTarget = hit;
    updateOver(finger, hit, id, p, timeMs);
    if (hit) announce(*hit, TouchEvent::TOUCH_DOWN, true, id, p, timeMs);
}

void InputManager::touchMove(int id, double x, double y, double timeMs) {
    auto it = _fingers.find(id);
    if (it == _fingers.end()) return;
    Point p{x, y};
    it->second.point = p;
    bool primary = _primary == id;
    if (primary) {
        _lastPoint = p;
        _recognizer.move(p, timeMs);
    }
    notify({TouchPhase::Move, id, p, timeMs, primary});
    auto hit = targetAt(p);
    // Listeners may end the press (or this manager's state) while the events are delivered.
    it = _fingers.find(id);
    if (it == _fingers.end()) return;
    updateOver(it->second, hit, id, p, timeMs);
    if (primary) updateDrag(p);
    if (hit) announce(*hit, TouchEvent::TOUCH_MOVE, true, id, p, timeMs);
}

void InputManager::touchUp(int id, double x, double y, double timeMs) {
    if (!_fingers.contains(id)) return;
    finish(id, {x, y}, timeMs, TouchEnd::Lifted);
}

void InputManager::touchLeave(int id, double timeMs) {
    auto it = _fingers.find(id);
    if (it == _fingers.end()) return;
    finish(id, it->second.point, timeMs, TouchEnd::Left);
}

void InputManager::finish(int id, Point p, double t, TouchEnd end) {
    const bool gestures = end == TouchEnd::Lifted;
    auto it = _fingers.find(id);
    if (it == _fingers.end()) return;
    Finger finger = std::move(it->second);
    _fingers.erase(it);
    bool primary = _primary == id;
    GestureRecognizer::Result result;
    auto hit = targetAt(p);
    auto down = finger.downTarget.lock();
    std::shared_ptr<Node> tapTarget;
    if (primary) {
        _primary.reset();
        _lastPoint = p;
        if (gestures) {
            // The tap goes to the deepest node under both the press and the lift, so that a
            // button whose look changed under the finger still gets it; a pressed node that has
            // left the stage gets none.
            if (down && down->stage() == _stage.get()) tapTarget = commonAncestor(down, hit);
            result = _recognizer.up(p, t, tapTarget.get());
        } else {
            _recognizer.cancel();
        }
        updateDrag(p);
    }
    notify({gestures ? TouchPhase::Up : TouchPhase::Leave, id, p, t, primary});
    if (hit) announce(*hit, TouchEvent::TOUCH_UP, true, id, p, t);
    if (result.tap && tapTarget) announce(*tapTarget, TouchEvent::TAP, true, id, p, t);
    if (result.doubleTap && tapTarget) announce(*tapTarget, TouchEvent::DOUBLE_TAP, true, id, p, t);
    if (result.swipe != 0 && _mode == InputMode::TouchAndGestures && down)
        announce(*down, TouchEvent::SWIPE, true, id, p, t, result.swipe);
}

void InputManager::startDrag(const std::shared_ptr<Node>& node, std::optional<Rect> bounds) {
    _drag = node;
    _dragBounds = bounds;
    if (!node) return;
    Node* parent = node->parent();
    // Measured in the parent's space, where the node's position lives, so dragging also works
    // under a scaled parent. A node at x = 100 with the finger at 130 gets the offset -30; when
    // the finger reaches 150 the node goes to 120.
    Point finger = parent ? parent->globalToLocal(_lastPoint) : _lastPoint;
    _dragOffset = Point{node->x(), node->y()} - finger;
}

void InputManager::stopDrag() {
    _drag.reset();
    _dragBounds.reset();
}

Node* InputManager::dragTarget() const { return _drag.lock().get(); }

void InputManager::updateDrag(const Point& p) {
    auto node = _drag.lock();
    if (!node) return;
    Node* parent = node->parent();
    Point finger = parent ? parent->globalToLocal(p) : p;
    Point at = finger + _dragOffset;
    if (_dragBounds) {
        const Rect& b = *_dragBounds;
        // std::clamp needs its lower bound first, so the edges are sorted in case the rectangle
        // has them reversed.
        at.x = std::clamp(at.x, std::min(b.left(), b.right()), std::max(b.left(), b.right()));
        at.y = std::clamp(at.y, std::min(b.top(), b.bottom()), std::max(b.top(), b.bottom()));
    }
    node->setPosition(at.x, at.y);
}

} // namespace veluna
