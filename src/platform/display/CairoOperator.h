#pragma once
// The Cairo compositing operator of a display blend mode, shared by the renderer and bitmap
// drawing; only the Cairo-backed sources include this header.

#include <cairo.h>

#include "platform/display/BlendMode.h"

namespace veluna {

cairo_operator_t cairoOperator(BlendMode mode);

} // namespace veluna
