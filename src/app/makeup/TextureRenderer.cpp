#include "app/makeup/TextureRenderer.h"

#include "app/model/Model.h"
#include "platform/display/Sprite.h"

namespace veluna {

std::string TextureRenderer::texturePath(const Model& model, const std::string& file) {
    return "configs/" + model.project + "/makeups/" + file;
}

TextureRenderer::TextureRenderer(Model& model, const std::string& file, int holders)
    : MakeupRenderer(model), _file(file) {
    for (int i = 0; i < holders; ++i) {
        auto layer = make<Sprite>();
        layer->name = i == 0 ? "leftHolder" : "rightHolder";
        addChild(layer);
    }
    if (holders == 1) {
        children()[0]->name = "holder";
    }
}

void TextureRenderer::loadTexture() {
    // The loader is never put on display: the holders show the picture it delivers.
    _loaded.reset();
    _loader = make<Loader>();
    _loaded = _loader->on(Loader::COMPLETE, [this] { setTexture(_loader->bitmapData()); });
    _loader->load(texturePath(_model, _file));
}

void TextureRenderer::setTexture(std::shared_ptr<BitmapData> texture) {
    _texture = std::move(texture);
    _tinted.reset();
    _tintValid = false;
    for (const auto& layer : children()) {
        layer->removeAllChildren();
    }
    if (_texture && !_texture->empty()) {
        _tinted = _texture->clone();
        fillHolders(_tinted);
        tint(_tintColor);
    }
}

void TextureRenderer::placeHolder(int index, const makeup::LayerPlacement& p) {
    makeup::applyPlacement(*children()[index], p);
}

void TextureRenderer::show(std::span<const makeup::LayerPlacement> places, uint32_t rgb,
                           double alpha) {
    visible = true;
    for (size_t i = 0; i < places.size(); ++i) {
        placeHolder(static_cast<int>(i), places[i]);
    }
    tint(rgb);
    setAlpha(alpha);
}

void TextureRenderer::tint(uint32_t rgb) {
    if (_tintValid && rgb == _tintColor) {
        return;
    }
    _tintColor = rgb;
    if (!_tinted) {
        return;
    }
    _tinted->copyPixels(*_texture, _texture->rect(), {0, 0});
    _tinted->colorTransform(_tinted->rect(), makeup::tintTransform(rgb));
    _tintValid = true;
}

} // namespace veluna
