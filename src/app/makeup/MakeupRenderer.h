#pragma once
// The contract between the try-on compositor and a makeup renderer: a display node, created
// hidden, that draws one makeup entry ([colour list, intensity, product view id, finish]) over the
// tracked face from the model's landmark points, in face space. `draw` makes the renderer visible
// and sets its own alpha; the compositor may change that alpha (0 when clearing) and the
// visibility between draws. Every renderer multiplies its alpha by its area's
// `<area>_opacity_offset` setting.

#include <vector>

#include "platform/core/Value.h"
#include "platform/display/Node.h"
#include "platform/display/Point.h"

namespace veluna {

class Model;

class MakeupRenderer : public Node {
public:
    // The number of landmark points a draw needs; with fewer (no face tracked yet) draw does
    // nothing at all, not even showing the renderer.
    static constexpr size_t LANDMARKS_NEEDED = 68;

    explicit MakeupRenderer(Model& model);

    // Draws `entry` for the current landmark points; called once per accepted tracked frame.
    virtual void draw(const Value& entry) = 0;

protected:
    // The model's points when a full set is present, else nullptr.
    const std::vector<Point>* landmarks() const;
    Model& _model;
};

} // namespace veluna
