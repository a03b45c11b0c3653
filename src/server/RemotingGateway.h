#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/net/AmfValue.h"
#include "server/ShadeCatalog.h"
#include "server/Store.h"

// The remoting gateway: decodes an AMF remoting request packet, runs each call against the
// catalogue and answers with one reply message per call (a result, or a status fault for a call it
// cannot serve). Methods are named "<prefix>.KRDataAccess.<method>"; any prefix is accepted.
namespace veluna::server {

class RemotingGateway {
public:
    static constexpr std::size_t MAX_BRANDS = 1000;
    static constexpr std::size_t MAX_GUID_LENGTH = 128;
    // The app sends one call a packet; a packet of more calls is refused whole, so that a small
    // request cannot draw a reply many times its size.
    static constexpr std::size_t MAX_CALLS_PER_PACKET = 16;

    // The catalogue each call answers from: the one current when the call starts.
    using CatalogSource = std::function<std::shared_ptr<const ShadeCatalog>()>;

    RemotingGateway(CatalogSource catalog, Store& store, std::string publicBase);
    // Answers from one catalogue that outlives the gateway.
    RemotingGateway(const ShadeCatalog& catalog, Store& store, std::string publicBase);

    struct Reply {
        bool ok = false;                // false: the packet itself could not be read
        std::vector<std::uint8_t> body; // the reply packet, or a short error text
    };
    Reply handle(const std::uint8_t* data, std::size_t size) const;

    // One call; throws only StoreUnavailable, when the database cannot be reached. The result, or
    // the fault as "<code>: <description>" (remotingFault(error) is its reply object).
    Expected<AmfValue> call(const std::string& target, const AmfValue& args) const;

    // An address of the catalogue as the app receives it: relative "catalog/..." names are made
    // absolute on this server; "NULL" for an absent one.
    std::string address(const std::optional<std::string>& stored) const;

private:
    Expected<AmfValue> getUserId(const std::vector<AmfValue>& args) const;
    Expected<AmfValue> getMatchingColors(const std::vector<AmfValue>& args) const;
    Expected<AmfValue> getColorFromId(const std::vector<AmfValue>& args) const;

    CatalogSource _catalog;
    Store& _store;
    std::string _publicBase; // "http://127.0.0.1:8080/" (with the final slash)
};

// A remoting fault object: code, description, level "error".
AmfValue remotingFault(const std::string& code, const std::string& description);
// The fault object of a call's error "<code>: <description>".
AmfValue remotingFault(const std::string& error);

} // namespace veluna::server
