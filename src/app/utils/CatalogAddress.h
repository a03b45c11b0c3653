#pragma once
// Addresses of catalogue pictures as the product bar and the favourites panel load them.

#include <string>

namespace veluna::CatalogAddress {

// The encoding of a complete address: letters, digits, - _ . ! ~ * ' ( ) and the reserved
// ; / ? : & = + $ , @ # stay; every other byte becomes %XX.
std::string encodeURI(const std::string& text);

// The picture address kept for a catalogue address: encoded as a complete address, then the
// escapes of the en dash and degree sign of the catalogue's old encoding put back as the
// characters themselves.
std::string productImageURL(const std::string& address);

// The requests one catalogue picture is tried with: its kept address encoded once more, and after
// a failure, once, the thumbnail beside it ("catalog/" as "catalog/th_") as the address stands.
class PictureAttempts {
public:
    // Starts over for a record's picture address and gives the first request; empty when the
    // address names no web picture (anything else would read a file of the device).
    std::string first(const std::string& address);
    // The request after a failed one; empty when none is left.
    std::string next();
    // The kept address of the picture being tried.
    const std::string& url() const { return _url; }

private:
    std::string _url;
    bool _triedThumbnail = false;
};

} // namespace veluna::CatalogAddress
