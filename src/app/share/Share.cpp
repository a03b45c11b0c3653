#include "app/share/Share.h"

#include <algorithm>
#include <filesystem>

#include "app/art/Artwork.h"
#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/utils/WebApi.h"
#include "platform/device/Device.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Fonts.h"
#include "platform/display/ImageCodec.h"
#include "platform/input/TouchEvent.h"

namespace veluna {

namespace {

constexpr uint32_t LABEL_COLOR = 0xFFFFFF;
// Label size and its left edge, in the compose button's units.
constexpr double LABEL_SIZE = 17, LABEL_X = 58;

} // namespace

Share::Share(Model& model, Controller& controller, Requests requests)
    : _model(model), _controller(controller), _requests(std::move(requests)) {
    name = "share";
    _bg = Artwork::load(Artwork::path(_controller, _model, BG_ART), "bg");
    _btnCompose = Artwork::load(Artwork::path(_controller, _model, COMPOSE_ART), "btnCompose");
    _btnClose = Artwork::load(Artwork::path(_controller, _model, CLOSE_ART), "btnClose");
    _composeLabel = make<TextField>();
    _composeLabel->name = "label";
    _composeLabel->mouseEnabled = false;
    _composeLabel->setFont(Fonts::HELVETICA_67_MEDIUM_CONDENSED);
    _composeLabel->setSize(LABEL_SIZE);
    _composeLabel->setColor(LABEL_COLOR);
    _composeLabel->setAutoSize(AutoSize::Left);
    _composeLabel->setText(COMPOSE_LABEL);
    _btnCompose->addChild(_composeLabel);
    layout();

    for (const auto& button : {_btnCompose, _btnClose}) {
        button->gotoAndStop(1);
        button->mouseChildren = false;
    }
    _subs.push_back(_btnClose->on(
        TouchEvent::TOUCH_DOWN, [this] { onClose(); }));
    _subs.push_back(_btnCompose->on(TouchEvent::TOUCH_DOWN, [this] { onCompose(); }));
    // The pressed look lasts as long as the finger is on the button.
    for (const auto& button : {_btnCompose, _btnClose}) {
        MovieClip* b = button.get();
        _subs.push_back(b->on(
            TouchEvent::TOUCH_DOWN, [b] { b->gotoAndStop(2); }));
        _subs.push_back(b->on(
            TouchEvent::TOUCH_UP, [b] { b->gotoAndStop(1); }));
        _subs.push_back(b->on(TouchEvent::TOUCH_ROLL_OUT, [b] { b->gotoAndStop(1); }));
    }
    startRequests();
}

Share::~Share() = default;

void Share::layout() {
    const Rect& screen = _model.screenRect;
    const double w = screen.width + 2 * screen.x;
    const double h = screen.height + 2 * screen.y;

    const double pw = w * PREVIEW_SHARE, ph = h * PREVIEW_SHARE;
    _previewRect = {(w - pw) / 2, (h - ph) / PREVIEW_TOP_DIVISOR, pw, ph};
    _outline = make<Shape>();
    _outline->name = "outline";
    _outline->graphics.lineStyle(OUTLINE, OUTLINE_COLOR, 1.0);
    _outline->graphics.drawRect(_previewRect.x - OUTLINE / 2, _previewRect.y - OUTLINE / 2,
                                pw + OUTLINE, ph + OUTLINE);
    addChild(_outline);
    _preview = make<Bitmap>(_model.shareBitmap(), true);
    _preview->name = "preview";
    if (const auto& picture = _model.shareBitmap(); picture && !picture->empty()) {
        _preview->setScaleX(pw / picture->width());
        _preview->setScaleY(ph / picture->height());
    }
    _preview->setPosition(_previewRect.x, _previewRect.y);
    addChild(_preview);

    const double stripH = _controller.inchesToPixels(_model.swatchSize);
    const double scale = stripH / STRIP_UNITS;
    const double bgW = Artwork::nominalWidth(*_bg), bgH = Artwork::nominalHeight(*_bg);
    if (bgW > 0 && bgH > 0) {
        _bg->setScaleX(w / bgW);
        _bg->setScaleY(stripH / bgH);
    }
    _bg->setPosition(0, h - stripH);
    addChild(_bg);

    const double composeH = Artwork::nominalHeight(*_btnCompose);
    const double room = Artwork::nominalWidth(*_btnCompose) - LABEL_X - composeH / 2;
    _composeLabel->setPosition(LABEL_X + std::max(0.0, (room - _composeLabel->width()) / 2),
                               (composeH - _composeLabel->height()) / 2);
    _btnCompose->setScale(scale);
    _btnCompose->setPosition((w - Artwork::nominalWidth(*_btnCompose) * scale) / 2,
                             h - stripH + COMPOSE_TOP * scale);
    addChild(_btnCompose);

    _btnClose->setScale(scale);
    const double closeW = Artwork::nominalWidth(*_btnClose) * scale;
    const double closeH = Artwork::nominalHeight(*_btnClose) * scale;
    _btnClose->setPosition(_previewRect.right() - closeW / 2, _previewRect.y - closeH / 2);
    addChild(_btnClose);
    const double touch = _controller.inchesToPixels(Artwork::MIN_TOUCH_INCHES);
    for (const auto& button : {_btnCompose, _btnClose}) Artwork::padHitArea(*button, touch, touch);
}

void Share::startRequests() {
    const auto& picture = _model.shareBitmap();
    if (_requests.sendsShareUpload() && picture && !picture->empty()) {
        Expected<std::vector<uint8_t>> jpeg = ImageCodec::encodeJpeg(*picture);
        if (jpeg && !jpeg->empty())
            _uploadReply =
                _requests.shareUpload(std::move(*jpeg), [this](Expected<std::string> body) {
                    if (!body) return;
                    if (Expected<std::string> file = WebApi::parseUploadReply(*body))
                        _uploadedFile = *file;
                });
    }
    _textsReply = _requests.shareTexts([this](Expected<std::string> body) {
        if (!body) return;
        Expected<WebApi::ShareTexts> texts = WebApi::parseShareTexts(*body);
        if (!texts) return;
        _emailSubject = texts->emailSubject;
        _emailBody = texts->emailBody;
        _facebookMessage = texts->facebookMessage;
    });
}

void Share::onClose() {
    _model.track(PAGE_NAME, "-1", TrackingActions::CLOSE_SHARE, "");
    dispatch(CLOSE);
}

void Share::unload() { onClose(); }

void Share::onCompose() {
    _model.track(PAGE_NAME, "-1", TrackingActions::COMPOSE_SHARE, "");
    sendGenericMessageWithImage();
}

void Share::sendGenericMessageWithImage() {
    Device& device = Device::instance();
    // Without a share sheet the touch has been tracked by `onCompose`, but nothing opens.
    if (!device.isShareSupported()) return;
    ShareRequest request;
    request.subject = _emailSubject;
    request.message = _emailBody;
    request.flag = false;
    request.image = _model.shareBitmap();
    request.anchorX = ANCHOR_X;
    request.anchorY = ANCHOR_Y;
    device.share(request);
}

} // namespace veluna
