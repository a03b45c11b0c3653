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

} // namespace veluna::CatalogAddress
