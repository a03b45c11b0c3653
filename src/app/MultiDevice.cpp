#include "app/MultiDevice.h"

#include <filesystem>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/splash/Splash.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/device/KeyboardEvent.h"
#include "platform/display/Fonts.h"

namespace veluna {

namespace {
constexpr double FRAME_RATE = 30.0;
// FIXME: replace with the TrackingActions constants once the metrics client lands.
constexpr const char* APPLICATION_MINIMIZED = "Application Minimized";
constexpr const char* APPLICATION_MAXIMIZED = "Application Maximized";
constexpr const char* APPLICATION_END = "Application End";
// FIXME: the metrics host is a deployment setting; it comes with the tracking client.
constexpr const char* METRICS_HOST = "https://metrics.veluna.example";
} // namespace

MultiDevice* MultiDevice::access = nullptr;

bool MultiDevice::isWidescreenScreen(double width, double height) {
    if (!(width > 0))
        return true;
    double ratio = height / width;
    return !(ratio > NARROW_RATIO_MIN && ratio < NARROW_RATIO_MAX);
}

std::shared_ptr<MultiDevice> MultiDevice::create(Stage& stage, Options options) {
    auto root = std::make_shared<MultiDevice>(stage, std::move(options));
    stage.addChild(root);
    root->init();
    return root;
}

MultiDevice::MultiDevice(Stage& stage, Options options)
    : _stage(stage), _options(std::move(options)),
      _metricsEndpoint(std::string(METRICS_HOST) + METRICS_PATH) {
    if (_options.configDir.empty())
        _options.configDir = Controller::defaultConfigDir();
}

MultiDevice::~MultiDevice() {
    if (access == this)
        access = nullptr;
}

void MultiDevice::init() {
    Device& device = Device::instance();

    // 1. Display surface: top-left aligned, unscaled content, high quality, 30 frames a second
    // (the stage is device pixels drawn antialiased, so only the rate needs setting).
    _stage.frameRate = FRAME_RATE;
    if (EventLoop* loop = EventLoop::current())
        loop->setFrameRate(FRAME_RATE);

    // 2.
    access = this;

    // 3.
    _model = std::make_unique<Model>(_options.stores);

    // 4.
    _model->screenRect = Rect{0, 0, double(device.screenWidth()), double(device.screenHeight())};

    // 5.
    _model->isWidescreen = isWidescreenScreen(_model->screenRect.width, _model->screenRect.height);

    // 6. The answer may come at any point; it is needed first when a camera view is built.
    _deviceInfoSub = device.on(Device::DEVICE_INFO, [this](Event& e) {
        _deviceInfoSub.reset();
        _model->OS_SDK_Version = static_cast<int>(e.data["sdkVersion"].toInt(22));
        _model->OS_Version = e.data["osVersion"].toText();
    });
    device.requestDeviceInfo(false);

    // 7.
    namespace fs = std::filesystem;
    _splash = std::make_shared<Splash>(*_model,
                                       (fs::path(_options.configDir) / "Veluna" / "art").string());
    addChild(_splash);

    // 8.
    for (const char* face :
         {Fonts::HELVETICA_45_LIGHT, Fonts::HELVETICA_55_ROMAN,
          Fonts::HELVETICA_67_MEDIUM_CONDENSED, Fonts::HELVETICA_87_HEAVY_CONDENSED}) {
        Fonts::registerFont(face);
    }

    // 9.
    device.setKeepAwake(true);

    // 10.
    _lifecycleSubs.push_back(device.on(Device::EXITING, [this] { onExit(); }));
    _lifecycleSubs.push_back(device.on(Device::ACTIVATE, [this] { onActivate(); }));
    _lifecycleSubs.push_back(device.on(Device::DEACTIVATE, [this] { onDeactivate(); }));
    _lifecycleSubs.push_back(_stage.on(KeyboardEvent::KEY_DOWN, [this](Event& e) {
        if (auto* key = dynamic_cast<KeyboardEvent*>(&e))
            onKeyDown(*key);
    }));

    // 11. The startup file is read as a request: its answer runs later on the loop.
    if (EventLoop* loop = EventLoop::current()) {
        _startupRequest = loop->setTimeout(0, [this] { configStartupLoaded(); });
    } else {
        configStartupLoaded();
    }
}

void MultiDevice::configStartupLoaded() {
    std::string error;
    std::string project = Controller::readStartupProject(_options.configDir, &error);
    if (project.empty()) {
        // No continuation exists for an unreadable startup file: the splash stays.
        _startupError = error.empty() ? "startup.xml names no project" : error;
        return;
    }
    _model->project = project;
    _controller = std::make_unique<Controller>(*_model, _options.configDir);
    _controller->setAllLoadedHandler([this] { xmlAllLoaded(); });
    _controller->setTryAgainHandler([this] { tryAgain(); });
    _controller->setDevice();
    _controller->loadConfigs();
}

void MultiDevice::xmlAllLoaded() {
    if (_controller->xmlSettings) {
        for (auto setting : _controller->xmlSettings->document_element().children("setting")) {
            std::string attribute = setting.attribute("attribute").value();
            std::string value = setting.attribute("value").value();
            if (attribute == "appID") {
                _appID = static_cast<int>(Value(value).toInt(0));
            } else if (attribute == "appApi") {
                _appApi = value;
            } else if (attribute == "appSecret") {
                _appSecret = value;
            } else if (attribute == "appName") {
                _appName = value;
            } else if (attribute == "impID") {
                _impID = value;
            }
        }
    }
    if (_controller->xmlAMF) {
        // The elements are taken by position; their `attribute` is not consulted.
        int index = 0;
        for (auto amf : _controller->xmlAMF->document_element().children("amf")) {
            if (index == 0)
                _gatewayURL = amf.attribute("value").value();
            if (index == 1)
                _servicePrefix = amf.attribute("value").value();
            if (++index == 2)
                break;
        }
    }
    if (std::string(Model::ENVIRONMENT) == "DEVELOPMENT") {
        for (size_t at = _gatewayURL.find("www"); at != std::string::npos;
             at = _gatewayURL.find("www", at + 4)) {
            _gatewayURL.replace(at, 3, "www2");
        }
    }
    if (Device::instance().isNetworkUp()) {
        startNetworkSession();
    } else {
        _controller->showAlert(Controller::NO_NETWORK_TITLE, "Veluna requires network access.",
                               Controller::TRY_AGAIN);
    }
}

void MultiDevice::startNetworkSession() {
    // FIXME: hand the gateway URL and prefix to the AMFPHP client and open its connection; create
    // the tracking client configured with appID, "", "", "", "", the metrics endpoint, "-1", "" and
    // impID, and attach it to the model.
    getGUID();
    getUserID();
}

void MultiDevice::tryAgain() {
    if (!Device::instance().isNetworkUp()) {
        _controller->showAlert(Controller::NO_NETWORK_TITLE, "Veluna requires network access.",
                               Controller::TRY_AGAIN);
        return;
    }
    if (_view)
        return;
    startNetworkSession();
}

void MultiDevice::getGUID() {
    // FIXME: open the "guid" store, create and flush a GUID when absent or empty, set the model's
    // guid and the tracking client's user GUID (needs GenerateGUID and Tracking).
}

void MultiDevice::getUserID() {
    // FIXME: call prefix + ".KRDataAccess.GetUserID" with the guid and appID as text; its answer
    // sets the model's userID and continues with loadBrands().
}

void MultiDevice::loadBrands() {
    if (_splash) {
        removeChild(_splash.get());
        _splash.reset();
    }
    // FIXME: request "/api/get_filter_brands.php?product=" + project; on success or failure set the
    // model's brands and create the main View once, shown on top of the root.
}

void MultiDevice::onExit() {
    if (_closing)
        return;
    _closing = true;
    _model->track("Main", "-1", APPLICATION_END);
}

void MultiDevice::onActivate() {
    // FIXME: restart the colour-capture camera and show the try-on view when they are on screen.
    _model->track("Main", "-1", APPLICATION_MAXIMIZED);
}

void MultiDevice::onDeactivate() {
    // The runtime is asked to reclaim memory: nothing is collected lazily here, so nothing to do.
    // FIXME: stop the colour-capture camera and hide the try-on view when they exist.
    if (_view && !_model->hasResults) {
        _model->setHex(0x81202C);
        _model->currentMakeup = "lipstick";
        _model->setMakeupArea("Lipstick");
        _model->assetType = AssetType::Lipstick;
    }
    _model->track("Main", "-1", APPLICATION_MINIMIZED);
}

void MultiDevice::onKeyDown(KeyboardEvent& event) {
    if (event.keyCode != KeyboardEvent::BACK)
        return;
    // The app handles the back key itself: leaving the app is never the default here.
    event.preventDefault();
    event.stopPropagation();
    if (!_view)
        return;
    // FIXME: with the main view: unload the featured landing, unload the share screen, close the
    // help overlay, skip the getting-started prompt, each check seeing the previous one's effect.
}

} // namespace veluna
