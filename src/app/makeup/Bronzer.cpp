/*
 * Runs the blush renderer with the model's bronzer opacity setting.
 */
#include "app/makeup/Bronzer.h"

#include "app/model/Model.h"

namespace veluna {

Bronzer::Bronzer(Model& model) : Blush(model, &Model::bronzer_opacity_offset) {}

} // namespace veluna
