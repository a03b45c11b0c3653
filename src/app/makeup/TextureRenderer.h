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
//
// The holders place the picture. A turned holder (a tilted head) is not drawn by the render, which
// would resample it through the turn on its slow general way every frame: each draw resamples its
// picture through the whole placement (holder, renderer and the layers above) straight into a
// picture aligned with the screen's pixels (only the alpha is resampled, as the tinted picture is
// one colour; where the texture is transparent nothing is sampled), shown by the image
// "screenImage" + index, which the render only blends over the camera picture; a layer that only
// moved by whole screen pixels keeps its picture, which moves with it. These pictures are kept
// from draw to draw and grow only when a layer needs more room. A holder that is only scaled,
// whose placement does not invert or that would be too large on the screen is drawn as it is.
//
// With the model's true-colour rendering the holders' pictures instead follow the face: each is
// warped piecewise-affinely (MeshWarp) from the landmarks of the design face, as the texture was
// drawn on it through the renderer's placement of that face, onto the tracked landmarks, at
// face-space resolution and only over the part of the face the screen shows; the outer parts of
// the texture follow the holder's own placement. The renderer's keep-out outlines (the foundation's
// eyes and mouth, the eye opening under the eyeshadow) and soft bands (the foundation's brows) are
// then cut out of the picture. A renderer that keeps the skin's lightness (the foundation) has its
// picture composited by the render with the camera's lightness detail kept
// (Bitmap::keepsLightness).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/makeup/LipMask.h"
#include "app/makeup/MakeupMath.h"
#include "app/makeup/MakeupRenderer.h"
#include "app/makeup/MeshWarp.h"
#include "app/makeup/TextureWarp.h"
#include "platform/core/Subscription.h"
#include "platform/display/Bitmap.h"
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

    int numHolders() const { return _holders; }
    const std::shared_ptr<Node>& holder(int index) const { return children()[index]; }
    // The screen-aligned image of holder `index` (hidden when the holders are drawn instead).
    const std::shared_ptr<Bitmap>& screenImage(int index) const { return _screen[index].image; }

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
    // The holders' placements for a set of landmarks (the concrete renderer's layout), which the
    // true-colour rendering reads for the design face. Empty: the renderer is not warped.
    virtual std::vector<makeup::LayerPlacement> layoutFor(const std::vector<Point>& pts) const;
    // Face-space outlines that the warped picture leaves untouched; none by default.
    virtual std::vector<std::vector<Point>> keepOut(const std::vector<Point>& pts) const;
    // Face-space bands with a soft edge that the warped picture leaves untouched; none by default.
    virtual std::vector<makeup::SoftBand> keepOutBands(const std::vector<Point>& pts) const;
    // How much stronger the warped picture's alpha is than the texture's (capped at opaque): the
    // true-colour rendering's flush and lid colour read as the product at intensity 1. 1 by
    // default.
    virtual double trueColorStrength() const { return 1.0; }
    // Whether the true-colour rendering composites the warped picture keeping the lightness detail
    // of the camera picture below (its colour moves toward the product's while its lighter and
    // darker pixels stay so: the skin's texture shows through). False by default.
    virtual bool keepsLightness() const { return false; }

private:
    static constexpr int MAX_HOLDERS = 2;
    // Larger layers are left to the render (a huge zoom should not allocate a huge picture).
    static constexpr double MAX_SCREEN_PIXELS = 4096.0 * 4096.0;
    // The most pixels a warped picture has; a larger face is warped at a lower resolution.
    static constexpr double MAX_MESH_PIXELS = 200.0 * 200.0;
    // A warped picture stands while no landmark moves this far (screen pixels) from where it was
    // drawn: a still face and the tracker's jitter cost no warp.
    static constexpr double STILL_PIXELS = 0.25;
    struct ScreenLayer {
        std::shared_ptr<Bitmap> image;
        std::shared_ptr<BitmapData> pixels;
        makeup::WarpedRows rows; // what the last resample wrote into `pixels`
        // What the last resample drew, and where.
        Matrix place;
        Rect box; // the screen pixels `pixels` starts at
        const BitmapData* source = nullptr;
        uint64_t sourceVersion = 0;
    };
    // Resamples each turned holder's picture into its screen image and shows that instead of the
    // holder; the others stay with their holders.
    void drawScreenImages();
    // The true-colour way: every holder's picture warped onto the landmarks. False (nothing
    // changed) when the renderer has no layout or no picture.
    bool drawMeshImages();
    void showHolders(bool holders);

    int _holders = 0;
    std::array<ScreenLayer, MAX_HOLDERS> _screen;
    struct MeshLayer {
        std::vector<Point> from; // texture pixels: the design landmarks, then the frame points
        std::vector<makeup::Triangle> triangles; // those over some of the picture
        std::vector<Point> to;
        std::vector<Point> picture; // `to` in the pixels of `pixels`
        // What the last warp drew: where, from which picture, and into which box.
        std::vector<Point> drawnTo;
        uint64_t drawnVersion = 0;
        Rect drawnVisible;     // the part of face space the screen showed
        Matrix shown;          // the picture's place in face space
        bool mirrored = false; // the placement of the design face mirrors the picture
        std::shared_ptr<BitmapData> pixels;
        int width = 0; // the part of `pixels` the last warp wrote
        int height = 0;
    };
    std::array<MeshLayer, MAX_HOLDERS> _mesh;
    // Where the layers sit on the design face the textures were drawn on: the same every frame,
    // found on the first warp.
    std::vector<makeup::LayerPlacement> _designPlaces;
    makeup::LipMask _keepOut;
    std::string _file;
    std::shared_ptr<Loader> _loader;
    Subscription _loaded;
    std::shared_ptr<BitmapData> _texture;
    std::shared_ptr<BitmapData> _tinted;
    // The tinted picture is the tint at the texture's alpha: the screen images resample that
    // alpha and take the colour of each alpha from this table.
    makeup::AlphaPicture _alpha;
    makeup::AlphaColors _colors{};
    uint32_t _tintColor = 0xFFFFFF; // the packaged textures are white
    bool _tintValid = false;
};

} // namespace veluna
