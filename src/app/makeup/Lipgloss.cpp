#include "app/makeup/Lipgloss.h"

#include "app/model/Model.h"

namespace veluna {

Lipgloss::Lipgloss(Model& model)
    : LipRenderer(model, {COLOR_IMAGE_ALPHA, ALPHA_FACTOR, true, &Model::lipgloss_opacity_offset,
                          makeup::LipArea::Lipgloss}) {}

} // namespace veluna
