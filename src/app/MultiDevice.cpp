#include "app/MultiDevice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "app/color/ColorCapture.h"
#include "app/controller/Controller.h"
#include "app/metrics/Tracking.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "app/model/StoreNames.h"
#include "app/splash/Splash.h"
#include "app/utils/AMFPHP.h"
#include "app/utils/GenerateGUID.h"
#include "app/utils/Requests.h"
#include "app/utils/WebApi.h"
#include "app/view/View.h"
#include "platform/core/EventLoop.h"
#include "platform/core/ValidText.h"
#include "platform/device/Device.h"
#include "platform/device/KeyboardEvent.h"
#include "platform/display/Fonts.h"
#include "platform/display/Loader.h"
#include "platform/net/HttpClient.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {
constexpr double FRAME_RATE = 30.0;

// The generator's form: 8-4-4-4-12 hexadecimal digits (either letter case, as earlier versions
// stored them).
bool isGeneratedGUID(const std::string& guid) {
    if (guid.size() != 36) return false;
    for (size_t i = 0; i < guid.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? guid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(guid[i])))
            return false;
    }
    return true;
}
} // namespace

MultiDevice* MultiDevice::access = nullptr;

std::shared_ptr<MultiDevice> MultiDevice::create(Stage& stage, Options options) {
    auto root = std::make_shared<MultiDevice>(stage, std::move(options));
    stage.addChild(root);
    root->init();
    return root;
}

MultiDevice::MultiDevice(Stage& stage, Options options)
    : _stage(stage), _options(std::move(options)) {
    if (_options.configDir.empty()) _options.configDir = Controller::defaultConfigDir();
    // The hosts are deployment settings; unreadable settings keep the shipped defaults.
    WebApi::Loaded deployment = WebApi::loadDeployment(_options.configDir);
    _webApi = std::make_unique<WebApi>(deployment.settings, Model::ENVIRONMENT);
    _metricsEndpoint = deployment.settings.metricsURL;
    _refusedAddresses = deployment.refusedAddresses;
}

MultiDevice::~MultiDevice() {
    // The screens hold the model, the controller and the clients by reference: they go first,
    // while those members still live (the node base would drop its children after them).
    if (_view) removeChild(_view.get());
    _view.reset();
    if (_splash) removeChild(_splash.get());
    _splash.reset();
    if (_http) Loader::fetcher = nullptr;
    if (access == this) access = nullptr;
}

void MultiDevice::init() {
    Device& device = Device::instance();

    // Display surface: top-left aligned, unscaled content, high quality, 30 frames a second (the
    // stage is device pixels drawn antialiased, so only the rate needs setting).
    _stage.frameRate = FRAME_RATE;
    if (EventLoop* loop = EventLoop::instanceIfAny()) loop->setFrameRate(FRAME_RATE);

    // The root is reachable from everywhere before anything it creates runs.
    access = this;

    _model = std::make_unique<Model>(_options.stores);

    // Screen metrics: the device screen from 0,0 and its class.
    _model->screenRect = Rect{0, 0, double(device.screenWidth()), double(device.screenHeight())};

    _model->isWidescreen =
        ScreenMetrics::isWidescreen(_model->screenRect.width, _model->screenRect.height);

    // SDK level and OS version: the answer may come at any point; it is needed first when a
    // camera view is built.
    _deviceInfoSub = device.on(Device::DEVICE_INFO, [this](Event& e) {
        _deviceInfoSub.reset();
        _model->OS_SDK_Version = static_cast<int>(e.data()["sdkVersion"].toInt(22));
        _model->OS_Version = e.data()["osVersion"].toText();
    });
    device.requestDeviceInfo(false);

    // The splash shows while the configuration loads.
    namespace fs = std::filesystem;
    _splash = std::make_shared<Splash>(*_model,
                                       (fs::path(_options.configDir) / "Veluna" / "art").string());
    addChild(_splash);

    // The four typefaces every screen uses.
    for (const char* face :
         {Fonts::HELVETICA_45_LIGHT, Fonts::HELVETICA_55_ROMAN,
          Fonts::HELVETICA_67_MEDIUM_CONDENSED, Fonts::HELVETICA_87_HEAVY_CONDENSED})
        Fonts::registerFont(face);

    device.setKeepAwake(true);

    // Leaving, focus and the back key.
    _lifecycleSubs.push_back(device.on(
        Device::EXITING, [this] { onExit(); }));
    _lifecycleSubs.push_back(device.on(
        Device::ACTIVATE, [this] { onActivate(); }));
    _lifecycleSubs.push_back(device.on(
        Device::DEACTIVATE, [this] { onDeactivate(); }));
    _lifecycleSubs.push_back(_stage.on(KeyboardEvent::KEY_DOWN, [this](Event& e) {
        if (auto* key = dynamic_cast<KeyboardEvent*>(&e)) onKeyDown(*key);
    }));

    // The startup file is read as a request: its answer runs later on the loop.
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _startupRequest = loop->setTimeout(0, [this] { configStartupLoaded(); });
    else configStartupLoaded();
}

void MultiDevice::configStartupLoaded() {
    // Stores that only live in memory would give every launch a new identity: the user is told,
    // as for a broken configuration file.
    if (_options.stores && !_options.stores->persistent()) {
        showStartupError(StoreDatabase::FILE_NAME,
                         _options.stores->path() + " cannot hold a database");
        return;
    }
    Expected<std::string> project = Controller::readStartupProject(_options.configDir);
    if (!project) {
        // No continuation exists for an unreadable startup file: the splash stays.
        showStartupError(STARTUP_FILE, project.error());
        return;
    }
    _model->project = *project;
    _controller = std::make_unique<Controller>(*_model, _options.configDir);
    _controller->setAllLoadedHandler([this] { xmlAllLoaded(); });
    _controller->setTryAgainHandler([this] { tryAgain(); });
    _controller->setConfigErrorHandler([this](const std::string& file, const std::string& problem) {
        showStartupError(file, problem);
    });
    _controller->setDevice();
    _controller->loadConfigs();
}

void MultiDevice::xmlAllLoaded() {
    if (_controller->xmlSettings) {
        for (auto setting : _controller->xmlSettings->document_element().children("setting")) {
            std::string attribute = setting.attribute("attribute").value();
            std::string value = setting.attribute("value").value();
            if (attribute == "appID") _appID = static_cast<int>(Value(value).toInt(0));
            else if (attribute == "appApi") _appApi = value;
            else if (attribute == "appSecret") _appSecret = value;
            else if (attribute == "appName") _appName = value;
            else if (attribute == "impID") _impID = value;
        }
    }
    if (_controller->xmlAMF) {
        // The elements are taken by position; their `attribute` is not consulted.
        int index = 0;
        for (auto amf : _controller->xmlAMF->document_element().children("amf")) {
            if (index == 0) _gatewayURL = amf.attribute("value").value();
            if (index == 1) _servicePrefix = amf.attribute("value").value();
            if (++index == 2) break;
        }
    }
    if (std::string(Model::ENVIRONMENT) == "DEVELOPMENT")
        for (size_t at = _gatewayURL.find("www"); at != std::string::npos;
             at = _gatewayURL.find("www", at + 4))
            _gatewayURL.replace(at, 3, "www2");
    if (Device::instance().isNetworkUp()) {
        startNetworkSession();
    } else {
        _controller->showAlert(Controller::NO_NETWORK_TITLE, "Veluna requires network access.",
                               Controller::TRY_AGAIN);
    }
}

void MultiDevice::startNetworkSession() {
    // The gateway receives the installation GUID: like every server address it must be https,
    // or plain http only to this machine. So must the deployment's hosts, which are never
    // silently replaced by the shipped ones.
    if (!_refusedAddresses.empty()) {
        showStartupError(WebApi::FILE_NAME, _refusedAddresses);
        return;
    }
    if (Expected<void> allowed = WebApi::checkServerURL(_gatewayURL); !allowed) {
        showStartupError(AMF_FILE, allowed.error());
        return;
    }
    EventLoop& loop = EventLoop::instance();
    // Every remote call keeps the deployment's timeouts, the gateway's as well.
    HttpClient::Options http;
    http.connectTimeoutMs = _webApi->settings().connectTimeoutMs;
    http.totalTimeoutMs = _webApi->settings().totalTimeoutMs;
    AMFPHP& gateway = AMFPHP::getInstance();
    // The gateway client is one object for the process, but its connection belongs to a loop:
    // a root makes its own, so a connection left by an earlier root (and loop) is never reused.
    if (!gateway.connection || !_gatewayBound) {
        _gatewayBound = true;
        gateway.AMFPHPGateway = _gatewayURL;
        gateway.KRAMF = _servicePrefix;
        // The address above has already been moved to the development host when that applies.
        gateway.setEnvironment("PRODUCTION");
        gateway.initConnection(loop, http);
    }
    if (!_http) {
        _http = std::make_unique<HttpClient>(loop, http);
        // Pictures named by web addresses (product pictures, panels) come through the same client.
        Loader::fetcher = [client = _http.get()](const std::string& url,
                                                 const Loader::FetchReply& reply) {
            client->get(url, [reply](const HttpReply& r) {
                if (!r.ok()) return reply(Unexpected(r.error));
                reply(std::vector<uint8_t>(r.body.begin(), r.body.end()));
            });
        };
    }

    _tracking = std::make_unique<Tracking>(
        [http = _http.get()](const std::string& url) { http->send(url); });
    _tracking->setGuidSource([model = _model.get()] { return model->guid; });
    _tracking->configure(std::to_string(_appID), "", "", "", "", _metricsEndpoint, "-1", "",
                         _impID);
    _model->setTrackHandler([tracking = _tracking.get()](
                                const std::string& page, const std::string& defaultPage,
                                const std::string& action, const std::array<std::string, 6>& r) {
        tracking->track(page, defaultPage, action, r[0], r[1], r[2], r[3], r[4], r[5]);
    });

    getGUID();
    _userIDAttempts = 0;
    getUserID();
}

void MultiDevice::tryAgain() {
    if (!Device::instance().isNetworkUp()) {
        _controller->showAlert(Controller::NO_NETWORK_TITLE, "Veluna requires network access.",
                               Controller::TRY_AGAIN);
        return;
    }
    if (_view) return;
    startNetworkSession();
}

void MultiDevice::getGUID() {
    std::string guid;
    LocalStore* store = _options.stores ? &_options.stores->store(StoreNames::GUID) : nullptr;
    if (store) {
        if (!store->has(StoreNames::KEY_GUID)) {
            store->set(StoreNames::KEY_GUID, GenerateGUID::create());
            store->flush();
        }
        const Value& stored = store->get(StoreNames::KEY_GUID);
        guid = stored.isText() ? stored.toText() : std::string();
    }
    if (!isGeneratedGUID(guid)) {
        // A stored identifier the generator did not make (empty, damaged, too long for the
        // gateway) is replaced, so the stored and the used one stay the same and usable.
        guid = GenerateGUID::create();
        if (store) {
            store->set(StoreNames::KEY_GUID, guid);
            store->flush();
        }
    }
    _model->guid = guid;
    if (_tracking) _tracking->userGuid(_model->guid);
}

void MultiDevice::getUserID() {
    ++_userIDAttempts;
    std::weak_ptr<bool> alive = _alive;
    AMFPHP::getInstance().getUserID(
        _model->guid, std::to_string(_appID),
        [this, alive](const Value& result) {
            if (!alive.lock() || _view || _brandsRequested) return;
            std::optional<int64_t> id = userIDFrom(result);
            if (!id) {
                onUserIDFailed();
                return;
            }
            // A late answer to an earlier attempt ends the retries; the chain goes on once.
            _userIDRetry.reset();
            _model->userID = *id;
            loadBrands();
        },
        [this, alive] {
            if (alive.lock()) onUserIDFailed();
        });
}

std::optional<int64_t> MultiDevice::userIDFrom(const Value& result) {
    if (!result.isList() || result.size() == 0) return std::nullopt;
    const Value& v = result[0];
    if (v.isInt()) return v.toInt() > 0 ? std::optional<int64_t>(v.toInt()) : std::nullopt;
    // Ids beyond AMF's 29-bit integers arrive as doubles; 2^53 is the last exact one.
    double d = v.isReal() ? v.toReal() : 0;
    if (std::isfinite(d) && d >= 1 && d <= 9007199254740992.0 && std::floor(d) == d)
        return static_cast<int64_t>(d);
    return std::nullopt;
}

void MultiDevice::onUserIDFailed() {
    if (_view || _brandsRequested) return;
    // A fault or a call that never answers must not leave the app on its splash: retry a few
    // times with a growing delay, then let the user decide.
    if (_userIDAttempts < USER_ID_RETRIES) {
        double delay = USER_ID_RETRY_DELAY_MS * (1 << (_userIDAttempts - 1));
        _userIDRetry = EventLoop::instance().setTimeout(delay, [this] { getUserID(); });
        return;
    }
    Device::instance().showAlert(CONNECTION_TITLE, "Veluna could not reach its catalogue service.",
                                 {Controller::TRY_AGAIN},
                                 [this, alive = std::weak_ptr<bool>(_alive)](int) {
                                     if (!alive.lock() || _view) return;
                                     _userIDAttempts = 0;
                                     tryAgain();
                                 });
}

void MultiDevice::loadBrands() {
    _brandsRequested = true;
    std::weak_ptr<bool> alive = _alive;
    _http->get(_webApi->filterBrandsURL(_model->project), [this, alive](const HttpReply& reply) {
        if (!alive.lock() || _view) return;
        // A reply that is not the expected JSON starts the app as an unreachable list does.
        auto brands = reply.ok() ? WebApi::parseBrands(reply.body) : Unexpected(reply.error);
        onLoadedBrands(brands.valueOr({}));
    });
}

void MultiDevice::onLoadedBrands(const std::vector<std::string>& brands) {
    if (_view) return;
    _model->brands = brands;
    createView();
}

void MultiDevice::createView() {
    // The screens reach the catalogue web server through the app's client (the user id and GUID
    // are read as each request is sent), and the gateway through its client.
    Requests requests =
        _http && _webApi ? Requests::over(*_http, *_webApi, *_model, _appID) : Requests();
    _view = std::make_shared<View>(*_model, *_controller, _stage, std::move(requests), _appID);
    addChild(_view);
    // The splash stays up while the brand list loads, so the screen is never blank.
    if (_splash) {
        removeChild(_splash.get());
        _splash.reset();
    }
}

void MultiDevice::showStartupError(const std::string& file, const std::string& problem) {
    if (!_startupError.empty()) return;
    _startupError = file + ": " + problem;
    // The start-up cannot go on: say which file is wrong; the button (or the back key) leaves.
    Device::instance().showAlert(CONFIG_ERROR_TITLE,
                                 "Veluna cannot start because " + file + " could not be used (" +
                                     problem + ").",
                                 {"Close"}, [](int) { Device::instance().exitApp(); });
}

void MultiDevice::onExit() {
    if (_closing) return;
    _closing = true;
    _model->track("Main", "-1", TrackingActions::APPLICATION_END);
    // The loop stops right after this announcement: the end report and any other report still
    // on its way get a short, bounded time to leave before the process does.
    if (_http) _http->drain(std::min(_http->options().connectTimeoutMs, EXIT_DRAIN_LIMIT_MS));
}

void MultiDevice::onActivate() {
    if (_view && _view->captureOnScreen()) _view->colorCapture()->show();
    if (_view && _view->tryOnOnScreen()) _view->show();
    _model->track("Main", "-1", TrackingActions::APPLICATION_MAXIMIZED);
}

void MultiDevice::onDeactivate() {
    // The runtime is asked to reclaim memory: nothing is collected lazily here, so nothing to do.
    if (_view && _view->colorCapture()) {
        // The light will have changed by the time the user is back.
        _view->colorCapture()->clearReference();
        _view->colorCapture()->hide();
    }
    if (_view && _view->tryOnOnScreen()) _view->hide();
    if (_view && !_model->hasResults) {
        _model->setHex(0x81202C);
        _model->currentMakeup = "lipstick";
        _model->setMakeupArea("Lipstick");
        _model->assetType = AssetType::Lipstick;
    }
    _model->track("Main", "-1", TrackingActions::APPLICATION_MINIMIZED);
}

void MultiDevice::onKeyDown(KeyboardEvent& event) {
    if (event.keyCode != KeyboardEvent::BACK) return;
    // The app handles the back key itself: leaving the app is never the default here.
    event.preventDefault();
    event.stopPropagation();
    if (!_startupError.empty()) {
        // Nothing can run without its configuration: the back key leaves cleanly.
        Device::instance().exitApp();
        return;
    }
    if (!_view) return;
    // A wait for a search or a product lookup is lifted first, and alone.
    if (_view->liftWait()) return;
    // Each check sees what the previous one did: skipping a landing opens the capture screen,
    // whose first visit opens help, which the third check closes again.
    if (_view->featured()) _view->unloadFeatured();
    if (_view->share()) _view->unloadShare();
    if (_view->help()) _view->toggleHelp();
    if (_view->prompt()) _view->onSkipPrompt();
}

} // namespace veluna
