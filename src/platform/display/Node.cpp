#include "platform/display/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/display/Stage.h"

namespace veluna {

namespace {
// A refused edit returns nullptr; debug builds also say on stderr which edit and why, since a
// child silently missing from the screen is hard to trace back.
std::shared_ptr<Node> refuse([[maybe_unused]] const Node& parent,
                             [[maybe_unused]] const Node* child, [[maybe_unused]] int index,
                             [[maybe_unused]] const char* why) {
#ifndef NDEBUG
    std::fprintf(stderr,
                 "Node::addChildAt refused: %s (parent \"%s\" %s, child \"%s\", index %d)\n", why,
                 parent.name.c_str(), parent.typeName(), child ? child->name.c_str() : "", index);
#endif
    return nullptr;
}
} // namespace

Node::Node() = default;

Node::~Node() {
    // Children outlive a parent only through other owners; they must not point back at it.
    for (auto& c : _children) c->_parent = nullptr;
    // The mask may live on through other owners and would keep a dangling pointer. The reverse
    // case cannot arise, because a masked node owns its mask.
    if (_mask) _mask->_maskOf = nullptr;
}

// std::clamp would let NaN through, so non-finite values become fully opaque: 1.7 and NaN both
// give 1.
void Node::setAlpha(double a) { _alpha = std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1.0; }

void Node::setMask(std::shared_ptr<Node> maskNode) {
    // A node that masked itself would own itself and never be freed.
    if (maskNode.get() == this) return;
    // Must run before the assignment, which may destroy the old mask. Setting the same mask again
    // also works, as the link is restored below.
    if (_mask) _mask->_maskOf = nullptr;
    _mask = std::move(maskNode);
    if (_mask) _mask->_maskOf = this;
}

// Measured in the parent's space with children included: content 100 wide at scaleX 2 reports 200.
double Node::width() const { return getBounds(_parent).width; }
double Node::height() const { return getBounds(_parent).height; }

void Node::setWidth(double w) {
    Rect local = getLocalBounds();
    // A node with no width of its own cannot be brought to a size by scaling, so the call is
    // ignored.
    if (local.width <= 0 || !std::isfinite(w)) return;
    // Keep the sign so a mirrored node stays mirrored.
    double sign = scaleX() < 0 ? -1.0 : 1.0;
    // Without rotation the scale follows directly: 50 wide locally and w = 100 give 2, or -2 when
    // mirrored. The box of a rotated node depends on the angle and both scales, so there the
    // present scale is multiplied by wanted over current width, for example 1.5 to go from 80 to
    // 120. An angle within 1e-9 of 0 counts as none.
    double r = std::abs(rotation()) < 1e-9 ? 0.0 : rotation();
    if (r == 0.0) setScaleX(sign * w / local.width);
    else setScaleX(scaleX() * w / std::max(width(), 1e-12));
}

void Node::setHeight(double h) {
    Rect local = getLocalBounds();
    if (local.height <= 0 || !std::isfinite(h)) return;
    double sign = scaleY() < 0 ? -1.0 : 1.0;
    if (std::abs(rotation()) < 1e-9) setScaleY(sign * h / local.height);
    else setScaleY(scaleY() * h / std::max(height(), 1e-12));
}

std::shared_ptr<Node> Node::parentPtr() const {
    // The parent must itself be held by a shared_ptr, or shared_from_this() throws
    // std::bad_weak_ptr.
    return _parent ? _parent->shared_from_this() : nullptr;
}

Stage* Node::stage() const {
    const Node* n = this;
    while (n->_parent) n = n->_parent;
    // Null when the topmost node is not a Stage, which is how the rest of the code tells that a
    // branch is off stage.
    return dynamic_cast<Stage*>(const_cast<Node*>(n));
}

std::shared_ptr<Node> Node::addChild(std::shared_ptr<Node> child) {
    if (!child) return nullptr;
    int index = numChildren();
    // A node that is already a child does not add to the count, so its last position is one lower:
    // with three children it moves to index 2.
    if (child->_parent == this) --index;
    return addChildAt(std::move(child), index);
}

std::shared_ptr<Node> Node::addChildAt(std::shared_ptr<Node> child, int index) {
    if (!child) return refuse(*this, nullptr, index, "no child");
    if (child.get() == this) return refuse(*this, child.get(), index, "a node cannot hold itself");
    // Accepting an ancestor would close a loop, and walks up the parents such as stage() would
    // never end.
    if (child->contains(this))
        return refuse(*this, child.get(), index, "the child is an ancestor of the parent");
    // A present child is just reordered, with no events, and an index out of range is clamped here
    // instead of refused.
    if (child->_parent == this) {
        setChildIndex(child.get(), std::clamp(index, 0, numChildren() - 1));
        return child;
    }
    if (index < 0 || index > numChildren())
        return refuse(*this, child.get(), index, "index out of range");
    if (child->_parent) child->_parent->removeChild(child.get());
    // The removal above may have run listeners that changed this node's children.
    index = std::min(index, numChildren());
    _children.insert(_children.begin() + index, child);
    // Set before the dispatch so that ADDED listeners find the child in its new place and the
    // event has a parent to travel to.
    child->_parent = this;
    Event added(ADDED, true);
    child->dispatch(added);
    // An ADDED listener may have moved the child elsewhere, so the stage news is sent only if it
    // is still here.
    if (child->_parent == this && stage()) child->announceStage(StageChange::Added);
    return child;
}

std::shared_ptr<Node> Node::removeChild(const std::shared_ptr<Node>& child) {
    return removeChild(child.get());
}

std::shared_ptr<Node> Node::removeChild(Node* child) {
    int i = getChildIndex(child);
    return i < 0 ? nullptr : removeChildAt(i);
}

std::shared_ptr<Node> Node::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) return nullptr;
    // This reference keeps the child alive through the listeners and after the erase, even if the
    // tree was its last owner.
    std::shared_ptr<Node> child = _children[index];
    // REMOVED listeners see the child still in place: its parent and stage are still reachable.
    Event removed(REMOVED, true);
    child->dispatch(removed);
    bool onStage = stage() != nullptr;
    if (onStage) child->announceStage(StageChange::Removed);
    // Looked up again because listeners may have reordered the children or taken this one out. In
    // the latter case _parent is left alone, as it may already name a new parent.
    int i = getChildIndex(child.get());
    if (i >= 0) {
        _children.erase(_children.begin() + i);
        child->_parent = nullptr;
    }
    return child;
}

void Node::removeAllChildren() {
    while (!_children.empty()) removeChildAt(numChildren() - 1);
}

std::shared_ptr<Node> Node::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return _children[index];
}

std::shared_ptr<Node> Node::getChildByName(const std::string& childName) const {
    for (auto& c : _children)
        if (c->name == childName) return c;
    return nullptr;
}

// Searches depth first: a match deep inside the first child is returned before a direct second
// child of the same name.
std::shared_ptr<Node> Node::findByName(const std::string& childName) const {
    for (auto& c : _children) {
        if (c->name == childName) return c;
        if (auto f = c->findByName(childName)) return f;
    }
    return nullptr;
}

int Node::getChildIndex(const Node* child) const {
    for (size_t i = 0; i < _children.size(); ++i)
        if (_children[i].get() == child) return static_cast<int>(i);
    return -1;
}

// The index is the final position, counted after the child is taken out: moving a to 2 in a, b, c
// gives b, c, a. No events are sent.
bool Node::setChildIndex(const Node* child, int index) {
    int from = getChildIndex(child);
    if (from < 0 || index < 0 || index >= numChildren()) return false;
    auto c = _children[from];
    _children.erase(_children.begin() + from);
    _children.insert(_children.begin() + index, c);
    return true;
}

void Node::swapChildren(const Node* a, const Node* b) {
    int i = getChildIndex(a), j = getChildIndex(b);
    if (i >= 0 && j >= 0) std::swap(_children[i], _children[j]);
}

// A node contains itself.
bool Node::contains(const Node* other) const {
    for (const Node* n = other; n; n = n->_parent)
        if (n == this) return true;
    return false;
}

void Node::removeFromParent() {
    // If the parent held the last reference, the node is destroyed within this statement, so
    // neither this method nor a caller without its own reference may touch it afterwards.
    if (_parent) _parent->removeChild(this);
}

void Node::announceStage(StageChange change) {
    const bool added = change == StageChange::Added;
    // Copy first: listeners may change the children while the news travels down.
    auto kids = _children;
    Event e(added ? ADDED_TO_STAGE : REMOVED_FROM_STAGE, false);
    dispatch(e);
    // On removal null is passed explicitly, since stage() still finds the stage at this point.
    onStageChanged(added ? stage() : nullptr);
    // A child a listener took out meanwhile has had its own news and is not told again.
    for (auto& c : kids)
        if (c->_parent == this) c->announceStage(change);
}

Matrix Node::concatenatedMatrix() const {
    Matrix m = matrix();
    // Works from the inside out: a child at x = 5 in a parent scaled by 2 and placed at 100 puts
    // its origin at 110.
    for (const Node* p = _parent; p; p = p->_parent) m.concat(p->matrix());
    return m;
}

Point Node::localToGlobal(const Point& p) const { return concatenatedMatrix().transformPoint(p); }

Point Node::globalToLocal(const Point& p) const {
    // With a zero scale somewhere above, inverted() falls back to undoing the translation, so the
    // result is not a true inverse but has no division by zero.
    return concatenatedMatrix().inverted().transformPoint(p);
}

Point Node::localToLocal(const Point& p, const Node* other) const {
    Point g = localToGlobal(p);
    return other ? other->globalToLocal(g) : g;
}

Rect Node::boundsIn(const Matrix& toTarget) const {
    Rect r = toTarget.transformRect(contentBounds());
    // Each node's content is transformed straight into the target space. Boxing a child first and
    // transforming that box again would give too large a result under rotation. Hidden children
    // count too.
    for (auto& c : _children) r = r.united(c->boundsIn(c->matrix().then(toTarget)));
    return r;
}

Rect Node::getLocalBounds() const { return boundsIn(Matrix{}); }

Rect Node::getBounds(const Node* targetSpace) const {
    Matrix toTarget = concatenatedMatrix();
    // The way leads through global space, so the target need not be an ancestor; null means global
    // space itself.
    if (targetSpace) toTarget.concat(targetSpace->concatenatedMatrix().inverted());
    return boundsIn(toTarget);
}

bool Node::hitTestContent(const Point& local, ShapeFlag) const {
    return contentBounds().contains(local);
}

bool Node::hitTestLocal(const Point& local, ShapeFlag flag) const {
    if (hitTestContent(local, flag)) return true;
    for (auto& c : _children) {
        // Hidden children and nodes serving as masks do not count as content. The node's own
        // visibility is not tested, which lets a hidden mask still define its area.
        if (!c->visible || c->_maskOf) continue;
        Point p = c->matrix().inverted().transformPoint(local);
        if (c->hitTestLocal(p, flag)) return true;
    }
    return false;
}

bool Node::hitTestPoint(const Point& global, ShapeFlag flag) const {
    return hitTestLocal(globalToLocal(global), flag);
}

Node* Node::hitTargetLocal(const Point& local) {
    if (!visible || _maskOf) return nullptr;
    if (_mask) {
        Point g = concatenatedMatrix().transformPoint(local);
        // A mask outside the tree is placed in this node's parent space, as it is drawn.
        bool inTree = _mask->parent() != nullptr;
        Point inParent = _parent ? _parent->globalToLocal(g) : g;
        Point m =
            inTree ? _mask->globalToLocal(g) : _mask->matrix().inverted().transformPoint(inParent);
        if (!_mask->hitTestLocal(m, ShapeFlag::Shape)) return nullptr;
    }
    for (int i = numChildren() - 1; i >= 0; --i) {
        Node* c = _children[i].get();
        Point p = c->matrix().inverted().transformPoint(local);
        Node* hit = c->hitTargetLocal(p);
        if (!hit) continue;
        if (!mouseChildren) return mouseEnabled && interactive() ? this : nullptr;
        return hit;
    }
    if (hitTestContent(local, ShapeFlag::Shape)) {
        // Drawings and pictures pass the touch to their parent.
        if (!interactive()) return this;
        return mouseEnabled ? this : nullptr;
    }
    if (hitArea && hitArea->contains(local)) return mouseEnabled && interactive() ? this : nullptr;
    return nullptr;
}

Node* Node::hitTarget(const Point& global) {
    Node* hit = hitTargetLocal(globalToLocal(global));
    // A non-interactive hit (a drawing) resolves to its nearest interactive, enabled ancestor.
    while (hit && !(hit->interactive() && hit->mouseEnabled)) {
        // The climb does not go past the node the search began at, even if an ancestor could take
        // the touch.
        if (hit == this) return nullptr;
        hit = hit->_parent;
    }
    return hit;
}

std::string Node::path() const {
    std::string p = name;
    // The topmost node's name is left out: play inside menu on the stage gives "menu/play".
    for (const Node* n = _parent; n && n->_parent; n = n->_parent) p = n->name + "/" + p;
    return p;
}

EventDispatcher* Node::bubbleParent() const { return _parent; }

} // namespace veluna
