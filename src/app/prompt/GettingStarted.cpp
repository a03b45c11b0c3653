#include "app/prompt/GettingStarted.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/DeviceType.h"
#include "platform/input/TouchEvent.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

namespace {
constexpr double MARGIN_IN = 0.15;
constexpr double SMALL_MARGIN_IN = 0.125;
constexpr int PANEL_W = 800, PANEL_H = 1200;
// A launch picture larger than this is not read (a packaged picture is far smaller).
constexpr std::uintmax_t MAX_PICTURE_BYTES = 32u << 20;
} // namespace

// The fixed size holds from a screen width of about 1067 up. Below that the width is three
// quarters of the screen and the height follows from the cut-off width: 1000 gives 750 by 1136.
void GettingStarted::panelSize(double screenWidth, int& w, int& h) {
    w = PANEL_W;
    h = PANEL_H;
    if (screenWidth * 0.75 < PANEL_W) {
        w = static_cast<int>(screenWidth * 0.75);
        h = static_cast<int>(w / 0.66);
    }
}

std::string GettingStarted::launchPicture(const Model& model) {
    return Loader::resolvePackaged("configs/" + model.project + "/gettingStarted/" +
                                   (model.isWidescreen ? "16_9.jpg" : "4_3.jpg"));
}

GettingStarted::GettingStarted(const std::string& kind, Model& model, Controller& controller)
    : _kind(kind), _model(model) {
    const Rect& r = model.screenRect;
    _width = r.width + 2 * r.x;
    _height = r.height + 2 * r.y;
    double b = controller.inchesToPixels(model.deviceType == DeviceType::IPHONE_5 ? SMALL_MARGIN_IN
                                                                                  : MARGIN_IN);
    int w = 0, h = 0;
    panelSize(_width, w, h);
    double card = w + 2 * b;
    double panelLeft = (_width - w) / 2, panelRight = panelLeft + w;

    // The launch picture is read whole and decoded; without the file nothing is shown.
    bg = make<Loader>();
    bg->name = "bg";
    bg->mouseEnabled = false;
    addChild(bg);
    _bgLoaded = bg->on(Loader::COMPLETE, [this] {
        bg->setWidth(_width);
        bg->setHeight(_height);
    });
    {
        namespace fs = std::filesystem;
        std::string file = launchPicture(model);
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (!ec && size > 0 && size <= MAX_PICTURE_BYTES) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            if (!bytes.empty()) bg->loadBytes(std::move(bytes), file);
        }
    }

    shield = make<Shape>();
    shield->name = "shield";
    shield->graphics.beginFill(0x3D1733, 0.18);
    shield->graphics.drawRect(0, 0, _width, _height);
    shield->graphics.endFill();
    addChild(shield);

    tips = Artwork::load(Artwork::path(controller, model, "prompt/tips.svg"), "tips");
    tips->mouseEnabled = tips->mouseChildren = false;
    Artwork::fitWidth(*tips, card);
    tips->setPosition((_width - tips->artworkWidth() * tips->scaleX()) / 2,
                      (_height - tips->artworkHeight() * tips->scaleY()) / 2);
    addChild(tips);

    btnHide = Artwork::load(Artwork::path(controller, model, "prompt/btnHide.svg"), "btnHide");
    btnSkip = Artwork::load(Artwork::path(controller, model, "prompt/btnSkip.svg"), "btnSkip");
    Artwork::fitWidth(*btnHide, 0.75 * card);
    double rowH = btnHide->artworkHeight() * btnHide->scaleY();
    btnHide->setPosition(panelLeft - b, _height - 2 * rowH);
    if (btnSkip->artworkWidth() > 0 && btnSkip->artworkHeight() > 0) {
        btnSkip->setScaleX(0.25 * card / btnSkip->artworkWidth());
        btnSkip->setScaleY((rowH > 0 ? rowH : 0.25 * card) / btnSkip->artworkHeight());
    }
    btnSkip->setPosition(panelRight + b + 5 - btnSkip->artworkWidth() * btnSkip->scaleX(),
                         _height - 2 * rowH);
    // Side by side, each at least a finger high.
    const double touch = controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES);
    for (auto* btn : {&btnHide, &btnSkip}) {
        controller.setupHitState(**btn);
        Artwork::padHitArea(**btn, 0, touch);
        addChild(*btn);
    }
    _hideTap = btnHide->on(
        TouchEvent::TAP, [this] { choose(SELECTED, TrackingActions::SELECT_PROMPT_TOGGLE); });
    _skipTap = btnSkip->on(TouchEvent::TAP,
                           [this] { choose(UNSELECTED, TrackingActions::SELECT_PROMPT_SKIP); });

    if (StoreDatabase* stores = model.stores()) {
        LocalStore& prompt = stores->store(StoreNames::PROMPT);
        if (!prompt.has(StoreNames::KEY_PROMPT)) {
            prompt.set(StoreNames::KEY_PROMPT, UNSELECTED);
            prompt.flush();
        }
    }
}

void GettingStarted::choose(const char* value, const char* action) {
    _model.track("Prompt", "-1", action);
    if (StoreDatabase* stores = _model.stores()) {
        LocalStore& prompt = stores->store(StoreNames::PROMPT);
        prompt.set(StoreNames::KEY_PROMPT, value);
        prompt.flush();
    }
    // Sent last, when the choice is already flushed, so a listener can read the store or discard
    // the prompt.
    dispatch(SKIP);
}

} // namespace veluna
