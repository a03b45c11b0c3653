#pragma once
// The display tree's node. Every node can hold children (drawn in order, later ones on top);
// nodes are held by std::shared_ptr, and the parent pointer is non-owning, so a subtree removed
// from the tree can be kept and inserted again later. Nodes describe themselves; the Renderer
// draws them. Display events ("added", "removed", "addedToStage", "removedFromStage") are
// announced on the node concerned; bubbling events travel from a node to its parents.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/EventDispatcher.h"
#include "platform/display/BlendMode.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/Filter.h"
#include "platform/display/Matrix.h"
#include "platform/display/Rect.h"
#include "platform/display/Transform.h"

namespace veluna {

class Graphics;
class Stage;
struct NodeRenderCache;

// What a hit test looks at: the bounding box of the content, or its exact shape.
enum class ShapeFlag { Bounds, Shape };

// What a node draws of its own, for the renderer (children are drawn by every kind).
enum class NodeKind { Container, Shape, Bitmap, Text, Artwork, Video };

class Node : public EventDispatcher, public std::enable_shared_from_this<Node> {
public:
    static constexpr const char* ADDED = "added";
    static constexpr const char* REMOVED = "removed";
    static constexpr const char* ADDED_TO_STAGE = "addedToStage";
    static constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";

    Node();
    ~Node() override;

    virtual NodeKind kind() const { return NodeKind::Container; }
    // The class name shown in tree dumps and matched by automation scripts.
    virtual const char* typeName() const { return "Node"; }
    // Whether the node itself can be the target of touches (containers, text); drawings,
    // bitmaps and video report their nearest interactive ancestor instead.
    virtual bool interactive() const { return true; }

    std::string name;
    bool visible = true;
    bool mouseEnabled = true;
    bool mouseChildren = true;
    BlendMode blendMode = BlendMode::Normal;
    std::vector<Filter> filters;
    // Draw the node and its subtree once into an offscreen picture and show that picture on later
    // draws, for parts that stay the same frame after frame (bars, backdrops, overlays). The
    // picture is redrawn when anything it shows changes: a descendant added, removed, moved,
    // shown, hidden, faded, tinted or filtered, a drawing's paths, a bitmap's pixels, a text,
    // a frame of artwork, or the node's own scale or turn on the screen (moving it by whole
    // pixels reuses the picture). What the renderer cannot see (a mask placed outside the
    // subtree, say) needs invalidateCache(). While the node (or a parent) is faded or tinted it
    // is drawn directly, its picture kept; a node with a blend mode, filters or a mask of its own
    // is always drawn directly, and a cached node inside another one's picture is drawn into it.
    // Turning it off frees the picture at the next draw.
    bool cacheAsBitmap = false;
    void invalidateCache() { ++_cacheEpoch; }
    uint64_t cacheEpoch() const { return _cacheEpoch; }
    // The renderer's picture of a cached node; null until drawn.
    mutable std::shared_ptr<NodeRenderCache> renderCache;

    // Placement.
    double x() const { return _transform.x(); }
    double y() const { return _transform.y(); }
    void setX(double v) { _transform.setX(v); }
    void setY(double v) { _transform.setY(v); }
    void setPosition(double px, double py) {
        setX(px);
        setY(py);
    }
    double scaleX() const { return _transform.scaleX(); }
    double scaleY() const { return _transform.scaleY(); }
    void setScaleX(double v) { _transform.setScaleX(v); }
    void setScaleY(double v) { _transform.setScaleY(v); }
    void setScale(double v) {
        setScaleX(v);
        setScaleY(v);
    }
    double rotation() const { return _transform.rotation(); }
    void setRotation(double degrees) { _transform.setRotation(degrees); }
    const Matrix& matrix() const { return _transform.matrix(); }
    void setMatrix(const Matrix& m) { _transform.setMatrix(m); }
    const Transform& transform() const { return _transform; }

    double alpha() const { return _alpha; }
    void setAlpha(double a);

    // Concatenated with the parents' colour transforms when drawn; alpha is separate.
    const ColorTransform& colorTransform() const { return _colorTransform; }
    void setColorTransform(const ColorTransform& ct) { _colorTransform = ct; }
    // Red, green and blue become `rgb`'s, alpha stays (amount 1), at once.
    void setTint(uint32_t rgb, double amount = 1.0) { _colorTransform.setTint(rgb, amount); }
    void clearTint() { _colorTransform = {}; }

    // A node whose shape clips this one (drawn nowhere itself while it is a mask). Its own
    // placement is used: in the tree, where it is; outside the tree, relative to this node's
    // parent.
    const std::shared_ptr<Node>& mask() const { return _mask; }
    void setMask(std::shared_ptr<Node> maskNode);
    // The node this node is the mask of, if any.
    Node* maskedNode() const { return _maskOf; }

    // Size of the node's bounds in its parent's space. Setting width or height scales the node
    // (an empty node ignores it).
    double width() const;
    double height() const;
    virtual void setWidth(double w);
    virtual void setHeight(double h);

    // Children.
    Node* parent() const { return _parent; }
    std::shared_ptr<Node> parentPtr() const;
    Stage* stage() const;
    int numChildren() const { return static_cast<int>(_children.size()); }
    const std::vector<std::shared_ptr<Node>>& children() const { return _children; }
    // Adding a node that already has a parent moves it. Adding a node to itself or to one of its
    // own descendants is refused (returns nullptr), as is an out-of-range index.
    std::shared_ptr<Node> addChild(std::shared_ptr<Node> child);
    std::shared_ptr<Node> addChildAt(std::shared_ptr<Node> child, int index);
    std::shared_ptr<Node> removeChild(const std::shared_ptr<Node>& child);
    std::shared_ptr<Node> removeChild(Node* child);
    std::shared_ptr<Node> removeChildAt(int index);
    void removeAllChildren();
    // nullptr when out of range / not found.
    std::shared_ptr<Node> getChildAt(int index) const;
    std::shared_ptr<Node> getChildByName(const std::string& childName) const;
    // The first descendant with that name, searching depth-first.
    std::shared_ptr<Node> findByName(const std::string& childName) const;
    // -1 when not a child.
    int getChildIndex(const Node* child) const;
    bool setChildIndex(const Node* child, int index);
    void swapChildren(const Node* a, const Node* b);
    // True for the node itself and for every descendant.
    bool contains(const Node* other) const;
    void removeFromParent();

    // Matrices: to the parent's space (matrix()), to the root's space, and between nodes.
    Matrix concatenatedMatrix() const;
    Point localToGlobal(const Point& p) const;
    Point globalToLocal(const Point& p) const;
    Point localToLocal(const Point& p, const Node* other) const;

    // Bounds of what the node and its descendants draw, in the node's own space (getLocalBounds)
    // or another node's (getBounds(nullptr) = the root's space). Hidden children count, as the
    // platform counts them; masks do not clip.
    Rect getLocalBounds() const;
    Rect getBounds(const Node* targetSpace) const;
    // The node's own drawing only (no children), in its own space.
    virtual Rect contentBounds() const { return {}; }
    // The vector drawing the node paints beneath its children (a Shape's, a Sprite's), or nullptr.
    virtual const Graphics* drawing() const { return nullptr; }

    // Whether the point (in this node's space) hits the node's own content or a visible
    // descendant's. Shapes are exact with ShapeFlag::Shape (even-odd fills, strokes by width);
    // bitmaps, text, video and artwork by their rectangles.
    bool hitTestLocal(const Point& local, ShapeFlag flag = ShapeFlag::Shape) const;
    bool hitTestPoint(const Point& global, ShapeFlag flag = ShapeFlag::Shape) const;
    virtual bool hitTestContent(const Point& local, ShapeFlag flag) const;
    // A rectangle in the node's own space that takes touches for it besides what it draws: a
    // control made easier to hit than its artwork. It is not drawn and does not count in the
    // bounds; drawn descendants above it keep their own touches.
    std::optional<Rect> hitArea;
    // The node a touch at `global` (root space) goes to: the topmost visible, mouse-enabled
    // interactive node under the point, honouring mouseChildren and masks; nullptr when none.
    Node* hitTarget(const Point& global);

    // Text dump helpers: "name" path from the root joined by "/".
    std::string path() const;

protected:
    EventDispatcher* bubbleParent() const override;
    // Called when the node joins or leaves a tree that has a Stage at its root.
    virtual void onStageChanged(Stage*) {}

private:
    Rect boundsIn(const Matrix& toTarget) const;
    Node* hitTargetLocal(const Point& local);
    enum class StageChange { Added, Removed };
    void announceStage(StageChange change);

    Transform _transform;
    double _alpha = 1.0;
    ColorTransform _colorTransform;
    std::shared_ptr<Node> _mask;
    Node* _maskOf = nullptr;
    Node* _parent = nullptr;
    std::vector<std::shared_ptr<Node>> _children;
    uint64_t _cacheEpoch = 0;
};

// Creates a node of type T held by a shared pointer (the only way nodes are made).
template <class T, class... Args> std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace veluna
