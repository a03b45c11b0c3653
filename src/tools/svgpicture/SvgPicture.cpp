// Renders an SVG file at a given size into a PNG or JPEG picture (by the output's extension),
// for the packaged pictures that are shown as photos rather than as artwork (the launch
// pictures of the getting-started prompt).
//
//     veluna-svgpicture IN.svg OUT.jpg WIDTH HEIGHT

#include <iostream>
#include <string>

#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Renderer.h"

using namespace veluna;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: veluna-svgpicture IN.svg OUT.(jpg|png) WIDTH HEIGHT\n";
        return 2;
    }
    int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::cerr << "veluna-svgpicture: WIDTH and HEIGHT must be 1 to 8192\n";
        return 2;
    }
    auto loaded = MovieClip::loadFile(argv[1]);
    if (!loaded || (*loaded)->artworkWidth() <= 0 || (*loaded)->artworkHeight() <= 0) {
        std::cerr << "veluna-svgpicture: " << argv[1] << ": "
                  << (loaded ? std::string("no width and height") : loaded.error()) << "\n";
        return 1;
    }
    std::shared_ptr<MovieClip> art = *loaded;
    art->setScaleX(w / art->artworkWidth());
    art->setScaleY(h / art->artworkHeight());
    BitmapData out(w, h, Transparency::Opaque, 0xFFFFFFFF);
    Renderer::render(*art, out);
    if (Expected<void> saved = ImageCodec::saveFile(out, argv[2]); !saved) {
        std::cerr << "veluna-svgpicture: " << argv[2] << ": " << saved.error() << "\n";
        return 1;
    }
    return 0;
}
