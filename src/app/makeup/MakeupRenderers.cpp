/*
 * Ties asset types to functions that build their renderers, so that a caller needs just the type.
 * Registering passes function pointers and builds no renderer.
 */
#include "app/makeup/MakeupRenderers.h"

#include "app/makeup/Blush.h"
#include "app/makeup/Bronzer.h"
#include "app/makeup/Eyebrows.h"
#include "app/makeup/Eyeliner.h"
#include "app/makeup/Eyeshadow.h"
#include "app/makeup/Foundation.h"
#include "app/makeup/Lipgloss.h"
#include "app/makeup/Lipstick.h"
#include "app/types/Product.h"

namespace veluna {

namespace {
// Gives the renderer classes one common function signature; the concrete shared pointer converts
// to the base type on return.
template <typename Renderer> std::shared_ptr<MakeupRenderer> create(Model& model) {
    return make<Renderer>(model);
}
} // namespace

void registerMakeupRenderers() {
    setRendererFactory(AssetType::Lipstick, &create<Lipstick>);
    setRendererFactory(AssetType::Lipgloss, &create<Lipgloss>);
    setRendererFactory(AssetType::Eyeshadow, &create<Eyeshadow>);
    setRendererFactory(AssetType::Eyebrows, &create<Eyebrows>);
    setRendererFactory(AssetType::Blush, &create<Blush>);
    setRendererFactory(AssetType::Foundation, &create<Foundation>);
    setRendererFactory(AssetType::Bronzer, &create<Bronzer>);
    setRendererFactory(AssetType::Eyeliner, &create<Eyeliner>);
}

} // namespace veluna
