#include "tools/tryon/TryOnSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <pugixml.hpp>

#include "app/MultiDevice.h"
#include "app/assets/Accessories.h"
#include "app/controller/Controller.h"
#include "app/facetracking/TrackingMath.h"
#include "app/model/ScreenMetrics.h"
#include "app/types/Product.h"
#include "platform/display/Renderer.h"
#include "platform/media/CameraRegistry.h"

namespace veluna {

namespace {

using ScreenMetrics::CAMERA_FPS, ScreenMetrics::CAMERA_H, ScreenMetrics::CAMERA_W;
using ScreenMetrics::TRACKER_H, ScreenMetrics::TRACKER_W;
using ScreenMetrics::WIDE_CAMERA_H, ScreenMetrics::WIDE_CAMERA_W, ScreenMetrics::WIDE_TRACKER_W;
// Product view id the tool gives an applied shade (any value other than -1 means applied).
constexpr int TOOL_PRODUCT_ID = 1;
// Loop time allowed per requested frame before a run gives up (a camera that stopped).
constexpr double MAX_MS_PER_FRAME = 1000.0;

// Drops white space and case, so "Lip Gloss" becomes "lipgloss". Other separators stay, so
// "lip-gloss" matches no key.
std::string normaliseArea(const std::string& area) {
    std::string out;
    for (char c : area)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<std::string> TryOnSession::makeupKeyForArea(const std::string& area) {
    // The makeup the compositor draws (a product table row with a type), by its key.
    const std::string n = normaliseArea(area);
    const Product* p = findProduct(ProductKind::Makeup, n);
    if (!p || !p->type) return std::nullopt;
    return std::string(p->key);
}

Matrix TryOnSession::videoMatrix(const std::string& cameraIndex, int sdkLevel, double screenWidth,
                                 int cameraWidth, int cameraHeight) {
    return tracking::videoSurfaceMatrix(cameraIndex, sdkLevel, screenWidth, cameraWidth,
                                        cameraHeight);
}

Expected<std::unique_ptr<TryOnSession>> TryOnSession::create(const Options& o) {
    auto fail = [](const std::string& why) { return Unexpected(why); };
    if (o.profile.width <= 0 || o.profile.height <= 0)
        return fail("device profile has no screen size");

    std::unique_ptr<TryOnSession> s(new TryOnSession());
    s->_loop = std::make_unique<EventLoop>(o.clock, CAMERA_FPS);
    s->_model = std::make_unique<Model>();
    Model& model = *s->_model;

    std::string configDir = o.configDir.empty() ? Controller::defaultConfigDir() : o.configDir;
    Expected<std::string> project = Controller::readStartupProject(configDir);
    if (!project) return fail(project.error());
    model.project = *project;
    if (o.landmarkModel) {
        model.landmarkModel = *o.landmarkModel;
    } else {
        pugi::xml_document settings;
        const std::string path = configDir + "/" + model.project + "/xml/settings.xml";
        if (settings.load_file(path.c_str())) {
            for (pugi::xml_node n : settings.document_element().children("setting")) {
                const std::string value = n.attribute("value").value();
                if (std::string(n.attribute("attribute").value()) == "landmarkModel" &&
                    (value == "mesh" || value == "dlib68"))
                    model.landmarkModel = value;
            }
        }
    }
    auto ui = std::make_shared<pugi::xml_document>();
    if (o.classes) {
        pugi::xml_node el = ui->append_child("config").append_child("ui");
        el.append_attribute("attribute") = "classes";
        el.append_attribute("value") = o.classes->c_str();
    } else {
        std::string path = configDir + "/" + model.project + "/xml/ui.xml";
        pugi::xml_parse_result r = ui->load_file(path.c_str());
        if (!r) return fail(path + ": " + r.description());
    }

    // The shipped settings (opacities, makeup rendering) as the app reads them; a missing or
    // unreadable file leaves the model's defaults.
    pugi::xml_document settings;
    const std::string settingsPath = configDir + "/" + model.project + "/xml/settings.xml";
    if (settings.load_file(settingsPath.c_str())) Controller::applySettings(model, settings);
    if (o.rendering) model.makeupRendering = *o.rendering;

    const DeviceProfile& p = o.profile;
    model.screenRect = Rect{0, 0, double(p.width), double(p.height)};
    model.isWidescreen = ScreenMetrics::isWidescreen(p.width, p.height);
    model.OS_SDK_Version = p.sdkLevel;
    model.OS_Version = p.osVersion;
    s->_camW = model.isWidescreen ? WIDE_CAMERA_W : CAMERA_W;
    s->_camH = model.isWidescreen ? WIDE_CAMERA_H : CAMERA_H;
    const int trackerW = model.isWidescreen ? WIDE_TRACKER_W : TRACKER_W;

    CameraRegistry& cameras = CameraRegistry::instance();
    cameras.setSdkLevel(p.sdkLevel);
    cameras.setSource(o.cameraIndex, o.source);
    s->_camera = cameras.getCamera(o.cameraIndex);
    if (!s->_camera) return fail("cannot open camera source " + o.source);
    s->_camera->setMode(s->_camW, s->_camH, CAMERA_FPS);
    s->_camera->setWorkOnLoop(o.cameraOnLoop);

    s->_stage = make<Stage>(p.width, p.height, 0x000000);
    s->_video = make<Video>(s->_camW, s->_camH);
    s->_video->name = "video";
    s->_video->setMatrix(videoMatrix(o.cameraIndex, p.sdkLevel, p.width, s->_camW, s->_camH));

    ExampleFaceTrackingAndroid::Services services;
    services.ui = ui;
    services.makeTracker = o.makeTracker;
    services.accessories = accessoryFactory(model);
    if (o.wearDeployment) s->_deploymentProblems = wearDeploymentAssets(model, configDir);
    s->_driver =
        make<ExampleFaceTrackingAndroid>(trackerW, TRACKER_H, s->_camW, s->_camH, model, services);
    s->_driver->_video = s->_video;
    s->_driver->setTrackOnLoop(o.trackOnLoop);
    s->_driver->setCurrentIndex(o.cameraIndex);
    bool loaded = false;
    Subscription loadedSub =
        s->_driver->on(ExampleFaceTrackingAndroid::LOADED, [&loaded] { loaded = true; });
    s->_driver->setScale(double(p.width) / double(s->_camH));
    s->_stage->addChild(s->_video);
    s->_stage->addChild(s->_driver);
    if (!loaded) return fail("the face tracker is not ready (is the landmark model installed?)");

    TryOnSession* self = s.get();
    s->_frameSub = s->_camera->on(Camera::VIDEO_FRAME, [self] { self->onFrame(); });
    if (!s->_camera->start()) return fail("cannot start camera source " + o.source);
    return s;
}

TryOnSession::~TryOnSession() {
    // Disconnects before stopping the camera, so no frame event can call into a session being
    // destroyed. A failed `create` also ends here, possibly with no camera.
    _frameSub.reset();
    if (_camera) _camera->stop();
}

void TryOnSession::onFrame() {
    if (_camera->currentFrame().empty()) return;
    _video->setFrame(_camera->framePicture());
    auto start = std::chrono::steady_clock::now();
    _driver->update();
    _lastUpdateMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++_framesSeen;
}

bool TryOnSession::applyMakeup(const std::string& area, const std::string& colorText,
                               double intensity, const std::string& finish) {
    std::optional<std::string> key = makeupKeyForArea(area);
    if (!key) return false;
    ValueDict dict = _model->makeupValues.isDict() ? _model->makeupValues.asDict() : ValueDict{};
    dict[*key] = Value::list(
        {Value::list({Value(colorText)}), Value(intensity), Value(TOOL_PRODUCT_ID), Value(finish)});
    auto reset = [&dict](const char* other) {
        dict[other] = Value::list({Value(-1), Value(1.0), Value(-1), Value("")});
    };
    if (*key == "lipstick") reset("lipgloss");
    else if (*key == "lipgloss") reset("lipstick");
    _model->makeupValues = Value::dict(std::move(dict));
    return true;
}

bool TryOnSession::applyAccessory(const std::string& kind, const std::string& file, double ox,
                                  double oy, double sx, double sy, int n) {
    const Product* product = findProduct(ProductKind::Accessory, kind);
    if (!product) return false;
    applyAssetProduct(*_model, {kind, TOOL_PRODUCT_ID, file, ox, oy, sx, sy, n});
    return true;
}

bool TryOnSession::hasAccessory(const std::string& kind) const {
    return _driver->photo() && _driver->photo()->accessory(kind) != nullptr;
}

bool TryOnSession::hasRenderer(const std::string& makeupKey) const {
    return _driver->photo() && _driver->photo()->renderer(makeupKey) != nullptr;
}

int TryOnSession::runFrames(int count, const std::function<void(int)>& afterFrame) {
    int run = 0;
    while (run < count) {
        int target = _framesSeen + 1;
        // The time limit applies to each frame anew. A timeout ends the run early, and the caller
        // sees a return value below `count`.
        if (!_loop->runUntil([&] { return _framesSeen >= target; }, MAX_MS_PER_FRAME)) break;
        ++run;
        if (afterFrame) afterFrame(run);
    }
    return run;
}

void TryOnSession::renderScreen(BitmapData& out) const { Renderer::render(*_stage, out); }

} // namespace veluna
