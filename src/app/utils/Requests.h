#pragma once
// How the screens reach the servers: one object, made by the application root once its HTTP
// client is up, handed to the main view at construction and by it to every screen it builds.
//
// Every request answers at most once, later, on the loop's thread, with the reply or an error,
// and hands back a Subscription: the answer is delivered only while that subscription lives, so a
// screen that keeps it as a member never hears a reply after it is gone. A request whose transport
// is not set is not sent and never answers. A default object has the web requests unset (tests,
// and the app before its HTTP client is up) and reaches the gateway through AMFPHP's instance.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/utils/AMFPHP.h"
#include "platform/core/Expected.h"
#include "platform/core/Subscription.h"
#include "platform/core/Value.h"

namespace veluna {

class HttpClient;
class Model;
class WebApi;

class Requests {
public:
    template <class T> using Reply = std::function<void(Expected<T>)>;
    using TextReply = Reply<std::string>;
    using ValueReply = Reply<Value>;

    // What sends each request; each calls its reply once. Set by the root (or a test).
    struct Transport {
        // The catalogue web server: a featured collection's panels, the list of collections,
        // the share photo's upload, the share texts and the scouted screen's upload (reply
        // bodies as text).
        std::function<void(const std::string& collection, TextReply)> featuredPanels;
        std::function<void(TextReply)> featuredCollections;
        std::function<void(std::vector<uint8_t> jpeg, TextReply)> shareUpload;
        std::function<void(TextReply)> shareTexts;
        std::function<void(std::vector<uint8_t> jpeg, TextReply)> scoutUpload;
        // The remoting gateway: a shade search and one shade's details.
        std::function<void(const AMFPHP::MatchingColorsQuery&, ValueReply)> matchingColors;
        std::function<void(int64_t colorID, ValueReply)> colorFromID;
    };

    Requests();
    explicit Requests(Transport transport) : _transport(std::move(transport)) {}

    // The web requests through `http` to the addresses `api` gives, with the project, user id and
    // GUID read from `model` when each is sent, and the gateway through AMFPHP's instance. The
    // client, the endpoints and the model must outlive every request made through the result.
    static Requests over(HttpClient& http, const WebApi& api, const Model& model, int64_t appID);

    Subscription featuredPanels(const std::string& collection, TextReply reply) const;
    Subscription featuredCollections(TextReply reply) const;
    Subscription shareUpload(std::vector<uint8_t> jpeg, TextReply reply) const;
    Subscription shareTexts(TextReply reply) const;
    Subscription scoutUpload(std::vector<uint8_t> jpeg, TextReply reply) const;
    Subscription matchingColors(const AMFPHP::MatchingColorsQuery& query, ValueReply reply) const;
    Subscription colorFromID(int64_t colorID, ValueReply reply) const;

    // Whether a share photo would be sent at all (so that it is encoded only then).
    bool sendsShareUpload() const { return static_cast<bool>(_transport.shareUpload); }
    bool sendsScoutUpload() const { return static_cast<bool>(_transport.scoutUpload); }

private:
    Transport _transport;
};

} // namespace veluna
