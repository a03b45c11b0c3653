#pragma once
// A catalogue product's picture in a holder: requested at the record's address and, after a
// failure, at its thumbnail; the arriving picture is placed by the owner's rule; the holder is
// emptied when neither arrives or the address names no web picture.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/utils/CatalogAddress.h"
#include "platform/core/Subscription.h"
#include "platform/display/Bitmap.h"
#include "platform/display/Loader.h"
#include "platform/display/Sprite.h"

namespace veluna {

class ProductPicture {
public:
    // Scales and positions a picture of w x h inside the holder.
    using Place = std::function<void(Bitmap& picture, double w, double h)>;

    ProductPicture(std::shared_ptr<Sprite> holder, Place place);
    ProductPicture(const ProductPicture&) = delete;
    ProductPicture& operator=(const ProductPicture&) = delete;

    void load(const std::string& address);
    void clear();

    const std::shared_ptr<Loader>& loader() const { return _loader; }
    // The kept address of the picture asked for last.
    const std::string& url() const { return _attempts.url(); }

private:
    void request(const std::string& address);
    void onLoaded();

    std::shared_ptr<Sprite> _holder;
    Place _place;
    std::shared_ptr<Loader> _loader;
    CatalogAddress::PictureAttempts _attempts;
    std::vector<Subscription> _subs;
};

} // namespace veluna
