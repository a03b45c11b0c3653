#pragma once
// The one client of the catalogue's remoting gateway. It owns the remoting connection (object
// encoding AMF3), names the remote methods (prefix + ".KRDataAccess." + method) and builds their
// argument lists in the gateway's order. Faults are accepted and discarded by `onRemoteFault`;
// the status handler keeps the last status code in `code`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/core/Value.h"
#include "platform/net/RemotingConnection.h"

namespace veluna {

class Model;

class AMFPHP {
public:
    static constexpr const char* DATA_ACCESS = ".KRDataAccess.";
    static constexpr const char* GET_USER_ID = "GetUserID";
    static constexpr const char* GET_MATCHING_COLORS = "GetMatchingColors";
    static constexpr const char* GET_COLOR_FROM_ID = "GetColorFromID";

    // The result step of a call, given the reply converted to the core model.
    using ResultFn = std::function<void(const Value&)>;
    // Runs after `onRemoteFault` when a call ends without a result (a fault reply, no answer, a
    // reply that cannot be read), so that a caller waiting on it can move on.
    using FailureFn = std::function<void()>;

    // The arguments of GetMatchingColors beyond the fixed ones.
    struct MatchingColorsQuery {
        std::string makeupArea;
        int64_t hue = 0;
        int64_t saturation = 0;
        int64_t brightness = 0;
        Value brandList = Value(""); // list of brand names, or "" in an unfiltered request
        int64_t tolerance = 10;
        std::string companyText; // "" in an unfiltered request
        int64_t appID = 0;
    };

    // Whether a GetMatchingColors request carries the brand filter; the featured landing's scout
    // asks without it.
    enum class BrandFilter { Filtered, Unfiltered };

    // Field positions of a GetColorFromID result.
    static constexpr size_t COLOR_NAME = 0;
    static constexpr size_t COLOR_HEX = 1;
    static constexpr size_t COLOR_BUY_URL = 3;
    static constexpr size_t COLOR_IMAGE_URL = 4;
    static constexpr size_t COLOR_BRAND = 5;
    static constexpr size_t COLOR_PRODUCT_LINE = 7;

    // The one instance, created on first use.
    static AMFPHP& getInstance();
    // Refused (std::logic_error) when an instance already exists.
    AMFPHP();
    AMFPHP(const AMFPHP&) = delete;
    AMFPHP& operator=(const AMFPHP&) = delete;
    ~AMFPHP();

    std::string AMFPHPGateway;
    std::string KRAMF;
    std::shared_ptr<RemotingConnection> connection;
    std::string code;

    // Creates a new connection, registers the status handler, sets AMF3 and connects it to the
    // gateway (in development every "www" in the URL becomes "www2"). No request is sent.
    void initConnection();
    void initConnection(EventLoop& loop);
    // The same with the transfer limits every call on the connection keeps (the deployment's
    // connect and total timeouts).
    void initConnection(EventLoop& loop, const HttpClient::Options& http);
    // Accepts a fault and discards it.
    void onRemoteFault(const AmfValue& fault);

    // "PRODUCTION" or "DEVELOPMENT"; the build's environment unless set.
    const std::string& environment() const { return _environment; }
    void setEnvironment(const std::string& environment) { _environment = environment; }
    // The address the connection is given.
    std::string gatewayURL() const;
    // prefix + ".KRDataAccess." + method
    std::string methodName(const std::string& method) const;

    // The query for the model's current colour and filter. Removes one trailing comma from
    // `model.companyString` in the model itself; a colour of 0 repeats the hue, saturation and
    // brightness of the previous query (0, 0, 0 before the first). The values are
    // `ColorUtils::wholeHSV` of the colour.
    MatchingColorsQuery matchingColorsQuery(Model& model, int64_t appID, BrandFilter filter);
    // Field `index` of a GetColorFromID result as text (numbers and booleans in their text form);
    // "" when the field is absent, "NULL", a list or a dictionary.
    static std::string colorField(const Value& result, size_t index);

    static std::vector<AmfValue> userIDArguments(const std::string& guid, const std::string& appID);
    static std::vector<AmfValue> matchingColorsArguments(const MatchingColorsQuery& query);
    static std::vector<AmfValue> colorFromIDArguments(int64_t colorID);

    // The three calls on `connection`, each with `onRemoteFault` as its fault step. Without a
    // connection the failure step runs on a later turn of the loop.
    void getUserID(const std::string& guid, const std::string& appID, ResultFn onResult,
                   FailureFn onFailure = nullptr);
    void getMatchingColors(const MatchingColorsQuery& query, ResultFn onResult,
                           FailureFn onFailure = nullptr);
    void getColorFromID(int64_t colorID, ResultFn onResult, FailureFn onFailure = nullptr);

    // Replaces every occurrence of `from` in `text` by `to`.
    static std::string replaceAll(std::string text, const std::string& from, const std::string& to);

private:
    void callMethod(const std::string& method, std::vector<AmfValue> args, ResultFn onResult,
                    FailureFn onFailure);

    std::string _environment;
    Subscription _statusSubscription;
    std::array<int64_t, 3> _lastHsb{0, 0, 0};
};

} // namespace veluna
