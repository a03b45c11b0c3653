/*
 * Maps display blend modes to the Cairo operators that composite them; Erase becomes DEST_OUT,
 * where the source's alpha removes what is already drawn.
 */
#include "platform/display/CairoOperator.h"

namespace veluna {

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Add: return CAIRO_OPERATOR_ADD;
    case BlendMode::Erase: return CAIRO_OPERATOR_DEST_OUT;
    }
    // A value outside the cases still draws, as plain OVER.
    return CAIRO_OPERATOR_OVER;
}

} // namespace veluna
