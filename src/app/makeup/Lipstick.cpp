#include "app/makeup/Lipstick.h"

#include "app/model/Model.h"

namespace veluna {

Lipstick::Lipstick(Model& model)
    : LipRenderer(model, {COLOR_IMAGE_ALPHA, ALPHA_FACTOR, false, &Model::lipstick_opacity_offset,
                          makeup::LipArea::Lipstick}) {}

} // namespace veluna
