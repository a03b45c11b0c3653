#pragma once
// The share screen: the photo just taken (the model's `shareBitmap`) previewed at three quarters
// of the screen with a thin outline, a strip across the bottom with the compose button, and a
// close button on the preview's top right corner. On opening it uploads the picture as a
// "user_share" image and asks the catalogue server for the share texts; compose hands the picture
// with the e-mail subject and body to the platform's share sheet, whether or not the texts have
// come (they are empty until then). Replies that arrive after the screen is gone are ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/utils/Requests.h"
#include "platform/core/Subscription.h"
#include "platform/display/Bitmap.h"
#include "platform/display/MovieClip.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"

namespace veluna {

class Controller;
class Model;

class Share : public Sprite {
public:
    static constexpr const char* PAGE_NAME = "Share";
    // Sent when the screen asks the main view to close it (close button, back key).
    static constexpr const char* CLOSE = "close";
    static constexpr const char* BG_ART = "share/bg.svg";
    static constexpr const char* COMPOSE_ART = "share/btnCompose.svg";
    static constexpr const char* CLOSE_ART = "share/btnClose.svg";
    static constexpr const char* COMPOSE_LABEL = "SHARE MY LOOK";
    // The strip's artwork height, in its units, and where the compose button sits below its top.
    static constexpr double STRIP_UNITS = 100;
    static constexpr double COMPOSE_TOP = 30;
    static constexpr double PREVIEW_SHARE = 0.75;
    static constexpr double PREVIEW_TOP_DIVISOR = 2.5;
    static constexpr double OUTLINE = 2;
    static constexpr uint32_t OUTLINE_COLOR = 0x8A7F86;
    // Where the share sheet is anchored on devices that anchor it.
    static constexpr double ANCHOR_X = 375, ANCHOR_Y = 965;

    // The upload and the texts go through `requests`; without web requests nothing is sent.
    Share(Model& model, Controller& controller, Requests requests = {});
    ~Share() override;
    const char* typeName() const override { return "Share"; }

    // The back key's path: reported as the close button is, then the main view closes the screen.
    void unload();
    // Called by the main view as it closes the screen; no window of its own is left open.
    void closeSharingWindows() {}
    // Opens the platform's share sheet on the picture with the e-mail subject and body.
    void sendGenericMessageWithImage();

    const std::string& emailSubject() const { return _emailSubject; }
    const std::string& emailBody() const { return _emailBody; }
    const std::string& facebookMessage() const { return _facebookMessage; }
    const std::string& uploadedFile() const { return _uploadedFile; }

    const std::shared_ptr<MovieClip>& bg() const { return _bg; }
    const std::shared_ptr<MovieClip>& btnCompose() const { return _btnCompose; }
    const std::shared_ptr<MovieClip>& btnClose() const { return _btnClose; }
    const std::shared_ptr<Bitmap>& preview() const { return _preview; }
    Rect previewRect() const { return _previewRect; }

private:
    void layout();
    void startRequests();
    void onClose();
    void onCompose();

    Model& _model;
    Controller& _controller;
    std::shared_ptr<MovieClip> _bg, _btnCompose, _btnClose;
    std::shared_ptr<Bitmap> _preview;
    std::shared_ptr<Shape> _outline;
    std::shared_ptr<TextField> _composeLabel;
    Rect _previewRect;
    std::string _emailSubject, _emailBody, _facebookMessage, _uploadedFile;
    Requests _requests;
    Subscription _uploadReply, _textsReply;
    std::vector<Subscription> _subs;
};

} // namespace veluna
