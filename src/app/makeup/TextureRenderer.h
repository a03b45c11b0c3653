#pragma once
// A makeup renderer whose colour comes from a packaged texture picture, tinted with the product
// colour (only the picture's alpha shapes the result). It owns one or two texture layers
// ("holders") as children, placed from the landmarks on every draw. The picture loads
// asynchronously from "configs/" + project + "/makeups/" + file; until it arrives (or when it
// never does) the holders are placed and tinted but empty, so nothing shows.
//
// The tint (red, green and blue become the product colour's, alpha stays) is applied to a copy of
// the texture, allocated once, that the holders show; it is redone only when the colour changes,
// instead of being re-applied to the whole texture in every rendered frame.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/makeup/MakeupMath.h"
#include "app/makeup/MakeupRenderer.h"
#include "platform/core/Subscription.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Loader.h"

namespace veluna {

class TextureRenderer : public MakeupRenderer {
public:
    // The texture's path for the model's project: "configs/<project>/makeups/<file>".
    static std::string texturePath(const Model& model, const std::string& file);

    // Starts loading the texture.
    void loadTexture();
    // Puts a picture into the holders (the load completion calls it; tools and tests may give a
    // picture directly). A null picture empties them.
    void setTexture(std::shared_ptr<BitmapData> texture);
    const std::shared_ptr<BitmapData>& texture() const { return _texture; }
    // The tinted copy the holders show (null without a texture).
    const std::shared_ptr<BitmapData>& tintedTexture() const { return _tinted; }
    // The colour of the last draw's tint.
    uint32_t tintColor() const { return _tintColor; }

    int numHolders() const { return numChildren(); }
    const std::shared_ptr<Node>& holder(int index) const { return children()[index]; }

protected:
    // Creates `holders` empty holders (left first). The concrete renderer calls loadTexture() at
    // the end of its constructor: without an event loop the picture arrives inside that call.
    TextureRenderer(Model& model, const std::string& file, int holders);
    // Fills the holders with image nodes of the (tinted) picture.
    virtual void fillHolders(const std::shared_ptr<BitmapData>& texture) = 0;
    // Places holder `index`.
    void placeHolder(int index, const makeup::LayerPlacement& p);
    // Tints the picture the holders show with `rgb`.
    void tint(uint32_t rgb);
    // Shows the renderer with holder i at places[i], the picture tinted with `rgb`, at `alpha`.
    void show(std::span<const makeup::LayerPlacement> places, uint32_t rgb, double alpha);

private:
    std::string _file;
    std::shared_ptr<Loader> _loader;
    Subscription _loaded;
    std::shared_ptr<BitmapData> _texture;
    std::shared_ptr<BitmapData> _tinted;
    uint32_t _tintColor = 0xFFFFFF; // the packaged textures are white
    bool _tintValid = false;
};

} // namespace veluna
