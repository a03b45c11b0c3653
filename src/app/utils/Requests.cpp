#include "app/utils/Requests.h"

#include <memory>
#include <utility>

#include "app/model/Model.h"
#include "app/utils/WebApi.h"
#include "platform/core/ValidText.h"
#include "platform/net/HttpClient.h"

namespace veluna {

namespace {

// The reply handed to a transport, delivering to `reply` only while the returned subscription
// lives.
template <class T> std::pair<Subscription, Requests::Reply<T>> guarded(Requests::Reply<T> reply) {
    auto live = std::make_shared<bool>(true);
    Subscription sub([live] { *live = false; });
    return {std::move(sub), [live, reply = std::move(reply)](Expected<T> answer) {
                if (*live && reply) reply(std::move(answer));
            }};
}

template <class T, class Send, class... Args>
Subscription send(const Send& transport, Requests::Reply<T> reply, Args&&... args) {
    if (!transport) return {};
    auto [sub, delivered] = guarded<T>(std::move(reply));
    transport(std::forward<Args>(args)..., std::move(delivered));
    return std::move(sub);
}

// A gateway call's result step and failure step as one reply.
void viaGateway(const Requests::ValueReply& reply,
                const std::function<void(AMFPHP::ResultFn, AMFPHP::FailureFn)>& call) {
    call([reply](const Value& answer) { reply(answer); },
         [reply] { reply(Unexpected(std::string("the gateway call gave no result"))); });
}

Requests::Transport gatewayTransport() {
    Requests::Transport t;
    t.matchingColors = [](const AMFPHP::MatchingColorsQuery& query,
                          const Requests::ValueReply& reply) {
        viaGateway(
            reply,
            [&query](AMFPHP::ResultFn onResult, AMFPHP::FailureFn onFailure) {
                AMFPHP::getInstance().getMatchingColors(query, std::move(onResult),
                                                        std::move(onFailure));
            });
    };
    t.colorFromID = [](int64_t id, const Requests::ValueReply& reply) {
        viaGateway(reply, [id](AMFPHP::ResultFn onResult, AMFPHP::FailureFn onFailure) {
            AMFPHP::getInstance().getColorFromID(id, std::move(onResult), std::move(onFailure));
        });
    };
    return t;
}

} // namespace

Requests::Requests() : _transport(gatewayTransport()) {}

Requests Requests::over(HttpClient& http, const WebApi& api, const Model& model, int64_t appID) {
    Transport t = gatewayTransport();
    auto text = [](Requests::TextReply done, const std::string& url) {
        return [done = std::move(done), url](const HttpReply& reply) {
            if (reply.ok()) done(reply.body);
            else done(Unexpected(url + ": " + reply.error));
        };
    };
    t.featuredPanels = [&http, &api, &model, text](const std::string& collection, TextReply done) {
        const std::string url = api.featuredPanelsURL(model.project, collection);
        http.get(url, text(std::move(done), url));
    };
    t.featuredCollections = [&http, &api, &model, text](TextReply done) {
        const std::string url = api.featuredScrollerURL(model.project);
        http.get(url, text(std::move(done), url));
    };
    t.shareTexts = [&http, &api, &model, text](TextReply done) {
        const std::string url = api.emailBodyURL(model.project);
        // The texts go into the mail as they are: invalid bytes are replaced where they enter.
        TextReply valid = [done = std::move(done)](Expected<std::string> body) {
            if (body) done(validUtf8(*body));
            else done(std::move(body));
        };
        http.get(url, text(std::move(valid), url));
    };
    auto upload = [&http, &api, &model, appID, text](const char* imageType) {
        return [&http, &api, &model, appID, text, imageType](const std::vector<uint8_t>& jpeg,
                                                             TextReply done) {
            const std::string url = api.uploadURL(model.userID, imageType, appID, model.guid);
            http.post(url, jpeg, WebApi::UPLOAD_CONTENT_TYPE, text(std::move(done), url));
        };
    };
    t.shareUpload = upload(WebApi::SHARE);
    t.scoutUpload = upload(WebApi::SCOUT);
    return Requests(std::move(t));
}

Subscription Requests::featuredPanels(const std::string& collection, TextReply reply) const {
    return send<std::string>(_transport.featuredPanels, std::move(reply), collection);
}

Subscription Requests::featuredCollections(TextReply reply) const {
    return send<std::string>(_transport.featuredCollections, std::move(reply));
}

Subscription Requests::shareUpload(std::vector<uint8_t> jpeg, TextReply reply) const {
    return send<std::string>(_transport.shareUpload, std::move(reply), std::move(jpeg));
}

Subscription Requests::shareTexts(TextReply reply) const {
    return send<std::string>(_transport.shareTexts, std::move(reply));
}

Subscription Requests::scoutUpload(std::vector<uint8_t> jpeg, TextReply reply) const {
    return send<std::string>(_transport.scoutUpload, std::move(reply), std::move(jpeg));
}

Subscription Requests::matchingColors(const AMFPHP::MatchingColorsQuery& query,
                                      ValueReply reply) const {
    return send<Value>(_transport.matchingColors, std::move(reply), query);
}

Subscription Requests::colorFromID(int64_t colorID, ValueReply reply) const {
    return send<Value>(_transport.colorFromID, std::move(reply), colorID);
}

} // namespace veluna
