#pragma once
// The application root: the one object the platform creates at launch. It prepares the display
// surface, creates the Model, decides whether the screen is widescreen, asks for the device
// information, shows the Splash, registers the embedded typefaces, keeps the device awake, hooks
// the lifecycle and the back key, and runs the start-up chain that ends with the main view.
// Every other part reaches the state, the controller, the view and the tracking client through
// `MultiDevice::access`.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Subscription.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

namespace veluna {

class Controller;
class HttpClient;
class KeyboardEvent;
class Tracking;
class View;
class WebApi;
class Model;
class Splash;
class StoreDatabase;

class MultiDevice : public Sprite {
public:
    static constexpr const char* STARTUP_FILE = "startup.xml";
    static constexpr const char* AMF_FILE = "amf.xml";
    static constexpr const char* METRICS_PATH = "/kestrin/?";

    struct Options {
        // The packaged configuration folder (the "configs" of configuration paths).
        std::string configDir;
        // The local stores; nullptr keeps nothing between runs (tests).
        StoreDatabase* stores = nullptr;
    };

    // The single root instance: set as the first act of initialisation; nullptr before.
    static MultiDevice* access;

    // Creates the root on the stage and runs the initialisation.
    static std::shared_ptr<MultiDevice> create(Stage& stage, Options options);
    MultiDevice(Stage& stage, Options options);
    ~MultiDevice() override;
    const char* typeName() const override { return "MultiDevice"; }

    Model* myModel() const { return _model.get(); }
    Controller* myController() const { return _controller.get(); }
    // Absent until the brand step has created it.
    View* myView() const { return _view.get(); }
    // Absent until the network check has passed.
    Tracking* tracking() const { return _tracking.get(); }
    // The HTTP client of the web endpoints (absent until the network check has passed).
    HttpClient* http() const { return _http.get(); }
    const WebApi* webApi() const { return _webApi.get(); }
    int appID() const { return _appID; }
    const std::string& impID() const { return _impID; }
    const std::string& gatewayURL() const { return _gatewayURL; }
    const std::string& servicePrefix() const { return _servicePrefix; }
    Splash* splash() const { return _splash.get(); }
    // How often a GetUserID call that faults or never answers is retried before the user is asked.
    static constexpr int USER_ID_RETRIES = 3;
    static constexpr double USER_ID_RETRY_DELAY_MS = 1000.0;
    // The longest the app waits at exit for reports still in flight (less when the connect
    // timeout is shorter).
    static constexpr long EXIT_DRAIN_LIMIT_MS = 2000;
    static constexpr const char* CONNECTION_TITLE = "Connection Problem";
    static constexpr const char* CONFIG_ERROR_TITLE = "Configuration Error";
    // The user id of a GetUserID answer: a list whose first element is a positive whole number.
    // Anything else is a fault, as no answer is.
    static std::optional<int64_t> userIDFrom(const Value& result);

    // The start-up chain's problem when it cannot go on (a configuration file unreadable), else "".
    const std::string& startupError() const { return _startupError; }

    void init();
    void configStartupLoaded();
    void xmlAllLoaded();
    void tryAgain();
    void getGUID();
    void getUserID();
    void loadBrands();
    void onExit();
    void onActivate();
    void onDeactivate();
    void onKeyDown(KeyboardEvent& event);

private:
    void startNetworkSession();
    void onUserIDFailed();
    void onLoadedBrands(const std::vector<std::string>& brands);
    void createView();
    void showStartupError(const std::string& file, const std::string& problem);

    Stage& _stage;
    Options _options;

    // The root's data, in the order of its declaration.
    std::string _metricsEndpoint;
    int _appID = 1574;
    std::string _appApi;
    std::string _appSecret;
    std::string _appName = "Veluna Mobile";
    std::string _gatewayURL;
    std::string _servicePrefix;
    std::string _impID = "1";
    std::unique_ptr<Model> _model;
    std::unique_ptr<Controller> _controller;
    std::shared_ptr<View> _view;
    std::unique_ptr<Tracking> _tracking;
    std::unique_ptr<HttpClient> _http;
    std::unique_ptr<WebApi> _webApi;
    std::shared_ptr<Splash> _splash;
    bool _closing = false;
    bool _gatewayBound = false; // this root made the gateway's connection, on its loop

    std::string _startupError;
    // The deployment's refused server addresses (WebApi::Loaded), told before the network starts.
    std::string _refusedAddresses;
    Subscription _deviceInfoSub;
    Subscription _startupRequest;
    Subscription _userIDRetry;
    int _userIDAttempts = 0;
    bool _brandsRequested = false;
    // Ends callbacks of requests still in flight when the root is destroyed.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::vector<Subscription> _lifecycleSubs;
};

} // namespace veluna
