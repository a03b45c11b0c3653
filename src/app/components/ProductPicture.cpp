#include "app/components/ProductPicture.h"

#include "platform/display/BitmapData.h"

namespace veluna {

ProductPicture::ProductPicture(std::shared_ptr<Sprite> holder, Place place)
    : _holder(std::move(holder)), _place(std::move(place)), _loader(make<Loader>()) {
    _loader->name = "image";
    _subs.push_back(_loader->on(
        Loader::COMPLETE, [this] { onLoaded(); }));
    _subs.push_back(_loader->on(Loader::IO_ERROR, [this] { request(_attempts.next()); }));
}

void ProductPicture::load(const std::string& address) { request(_attempts.first(address)); }

void ProductPicture::request(const std::string& address) {
    if (address.empty()) clear();
    else _loader->load(address);
}

void ProductPicture::onLoaded() {
    std::shared_ptr<BitmapData> data = _loader->bitmapData();
    if (!data || data->empty()) {
        clear();
        return;
    }
    // The new picture is placed while it still has no parent, and the old one stays in the holder
    // until then.
    auto picture = make<Bitmap>(data, true);
    picture->name = "productPicture";
    _place(*picture, data->width(), data->height());
    _holder->removeAllChildren();
    _holder->addChild(picture);
}

void ProductPicture::clear() {
    _loader->unload();
    _holder->removeAllChildren();
}

} // namespace veluna
