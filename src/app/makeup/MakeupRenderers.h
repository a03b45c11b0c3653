#pragma once
// Registers the factory of every makeup renderer in the product table (app/types/Product.h), so
// that the compositor can create them by product without naming the renderer classes.

namespace veluna {

// Idempotent; call before creating renderers through rendererFactory().
void registerMakeupRenderers();

} // namespace veluna
