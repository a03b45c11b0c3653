#include "app/utils/AMFPHP.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/model/Model.h"
#include "app/utils/ColorUtils.h"
#include "platform/core/ValidText.h"

namespace veluna {

namespace {
AMFPHP* g_instance = nullptr;
} // namespace

// While a directly constructed instance is alive it is returned here; the static one is built only
// when none is registered.
AMFPHP& AMFPHP::getInstance() {
    if (!g_instance) {
        static AMFPHP instance; // registers itself in g_instance
        (void)instance;
    }
    return *g_instance;
}

AMFPHP::AMFPHP() : _environment(Model::ENVIRONMENT) {
    if (g_instance) throw std::logic_error("AMFPHP is a single instance: use getInstance()");
    g_instance = this;
}

AMFPHP::~AMFPHP() {
    if (g_instance == this) g_instance = nullptr;
}

std::string AMFPHP::replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not matched again; "www" to "www2" would otherwise repeat forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string AMFPHP::gatewayURL() const {
    return _environment == "DEVELOPMENT" ? replaceAll(AMFPHPGateway, "www", "www2") : AMFPHPGateway;
}

std::string AMFPHP::methodName(const std::string& method) const {
    return KRAMF + DATA_ACCESS + method;
}

void AMFPHP::initConnection() { initConnection(EventLoop::instance()); }

void AMFPHP::initConnection(EventLoop& loop) { initConnection(loop, HttpClient::Options{}); }

void AMFPHP::initConnection(EventLoop& loop, const HttpClient::Options& http) {
    connection = std::make_shared<RemotingConnection>(loop, http);
    _statusSubscription = connection->on(RemotingConnection::NET_STATUS,
                                         [this](Event& e) { code = e.data()["code"].toText(); });
    connection->setObjectEncoding(RemotingConnection::ObjectEncoding::Amf3);
    connection->connect(gatewayURL());
}

void AMFPHP::onRemoteFault(const AmfValue& /*fault*/) {}

AMFPHP::MatchingColorsQuery AMFPHP::matchingColorsQuery(Model& model, int64_t appID,
                                                        BrandFilter filter) {
    if (model.companyString.ends_with(',')) model.companyString.pop_back();
    if (model.hex() != 0) {
        const ColorUtils::WholeHSV hsv = ColorUtils::wholeHSV(model.hex());
        _lastHsb = {hsv.hue, hsv.saturation, hsv.brightness};
    }
    MatchingColorsQuery q;
    q.makeupArea = model.makeupArea();
    q.hue = _lastHsb[0];
    q.saturation = _lastHsb[1];
    q.brightness = _lastHsb[2];
    // Without the filter, brandList keeps its default of empty text rather than becoming an empty
    // list, and companyText stays empty; the tolerance is sent either way.
    if (filter == BrandFilter::Filtered) {
        ValueList brands;
        for (const auto& name : model.searchBy) brands.push_back(Value(name));
        q.brandList = Value::list(std::move(brands));
        q.companyText = model.companyString;
    }
    q.tolerance = model.tolerance;
    q.appID = appID;
    return q;
}

std::string AMFPHP::colorField(const Value& result, size_t index) {
    const Value& field = result[index];
    // A list or a dictionary where a text belongs is no text to show (not its JSON form).
    if (field.isNil() || field.isList() || field.isDict()) return {};
    std::string text = field.toText();
    return text == "NULL" ? std::string() : text;
}

std::vector<AmfValue> AMFPHP::userIDArguments(const std::string& guid, const std::string& appID) {
    return {AmfValue::text(guid), AmfValue::text(appID)};
}

std::vector<AmfValue> AMFPHP::matchingColorsArguments(const MatchingColorsQuery& q) {
    // The arguments carry no names, so their order is part of the call. The bare numbers and the
    // empty second text are the same in each request.
    return {
        AmfValue::text(q.makeupArea),
        AmfValue::text(""),
        AmfValue::integer(q.hue),
        AmfValue::integer(q.saturation),
        AmfValue::integer(q.brightness),
        AmfValue::integer(15),
        AmfValue::integer(1),
        AmfValue::integer(5),
        AmfValue::integer(5),
        AmfValue::integer(5),
        AmfValue::fromValue(q.brandList),
        AmfValue::integer(q.tolerance),
        AmfValue::text(q.companyText),
        AmfValue::integer(q.appID),
    };
}

std::vector<AmfValue> AMFPHP::colorFromIDArguments(int64_t colorID) {
    return {AmfValue::integer(colorID)};
}

void AMFPHP::callMethod(const std::string& method, std::vector<AmfValue> args, ResultFn onResult,
                        FailureFn onFailure) {
    if (!connection) {
        if (!onFailure) return;
        if (EventLoop* loop = EventLoop::instanceIfAny()) loop->post(std::move(onFailure));
        else onFailure();
        return;
    }
    connection->callWith(
        methodName(method),
        [onResult = std::move(onResult)](const AmfValue& v) {
            // The records' texts are shown, stored and written out as JSON: valid UTF-8 only.
            if (onResult) onResult(withValidText(v.toValue()));
        },
        [this, onFailure = std::move(onFailure)](const AmfValue& fault) {
            onRemoteFault(fault);
            if (onFailure) onFailure();
        },
        std::move(args));
}

void AMFPHP::getUserID(const std::string& guid, const std::string& appID, ResultFn onResult,
                       FailureFn onFailure) {
    callMethod(GET_USER_ID, userIDArguments(guid, appID), std::move(onResult),
               std::move(onFailure));
}

void AMFPHP::getMatchingColors(const MatchingColorsQuery& query, ResultFn onResult,
                               FailureFn onFailure) {
    callMethod(GET_MATCHING_COLORS, matchingColorsArguments(query), std::move(onResult),
               std::move(onFailure));
}

void AMFPHP::getColorFromID(int64_t colorID, ResultFn onResult, FailureFn onFailure) {
    callMethod(GET_COLOR_FROM_ID, colorFromIDArguments(colorID), std::move(onResult),
               std::move(onFailure));
}

} // namespace veluna
