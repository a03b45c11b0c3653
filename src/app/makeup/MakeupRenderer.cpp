/*
 * Hides a new renderer and lends draws the model's own points, not a copy, once enough exist.
 */
#include "app/makeup/MakeupRenderer.h"

#include "app/model/Model.h"

namespace veluna {

MakeupRenderer::MakeupRenderer(Model& model) : _model(model) { visible = false; }

const std::vector<Point>* MakeupRenderer::landmarks() const {
    return _model.pts.size() >= LANDMARKS_NEEDED ? &_model.pts : nullptr;
}

} // namespace veluna
