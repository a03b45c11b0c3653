#pragma once
// Configuration loading and the shared services the screens call: applying a shade to the try-on
// state, the favourite and applied-makeup tests, the native alert, the network check, title case,
// the pressed look of buttons and inch-to-pixel conversion.
//
// The project's ui.xml, settings.xml and amf.xml are read from <configDir>/<project>/xml/ and each
// completion runs later on the event loop. When all three are in, the all-loaded handler (the
// root's xmlAllLoaded) runs exactly once. A file that cannot be read or parsed is not counted and
// is reported through the config-error handler with the file's path and the problem.
//
// The deployment's application key and secret replace the shipped placeholders in xmlSettings:
// `setting` elements of an optional settings.local.xml beside settings.xml are appended (a later
// element overrides an earlier one), then the environment's VELUNA_APP_API and VELUNA_APP_SECRET.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/core/Expected.h"
#include "platform/core/Value.h"

namespace veluna {

class EventLoop;
class Model;
class Node;

class Controller {
public:
    enum class ConfigFile { UI, Settings, AMF };
    static constexpr const char* NO_NETWORK_TITLE = "No Network Available";
    static constexpr const char* NO_NETWORK_MESSAGE_TAIL = " requires network access.";
    static constexpr const char* TRY_AGAIN = "Try Again";
    static constexpr const char* APPLY_ASSET = "Apply Asset To Image";
    // Configuration files larger than this are refused as malformed.
    static constexpr size_t MAX_CONFIG_BYTES = 1 << 20;

    using ConfigErrorHandler =
        std::function<void(const std::string& file, const std::string& problem)>;

    // `loop` runs the file completions; without one (and no current loop) they run at once.
    explicit Controller(Model& model, std::string configDir = defaultConfigDir(),
                        EventLoop* loop = nullptr);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The packaged configs/ folder of the source tree.
    static std::string defaultConfigDir();
    // Reads <configDir>/startup.xml and returns the `id` of its `project` element, which must be
    // a plain folder name; the error reads "<path>: <problem>".
    static Expected<std::string> readStartupProject(const std::string& configDir);

    const std::string& configDir() const { return _configDir; }

    // --- Configuration ---
    // Requests ui.xml, settings.xml and amf.xml of the model's project, in that order.
    void loadConfigs();
    // Completion of one file: parses it, stores the document and counts one arrival.
    void configLoaded(ConfigFile file, const std::string& text);
    int arrivals() const { return _arrivals; }
    std::string configPath(ConfigFile file) const;

    // Set once when the file has arrived; never replaced.
    std::shared_ptr<pugi::xml_document> xmlUI;
    std::shared_ptr<pugi::xml_document> xmlSettings;
    std::shared_ptr<pugi::xml_document> xmlAMF;

    void setAllLoadedHandler(std::function<void()> h) { _allLoaded = std::move(h); }
    void setConfigErrorHandler(ConfigErrorHandler h) { _configError = std::move(h); }
    // The root's tryAgain(), run by the first button of the "No Network Available" alert.
    void setTryAgainHandler(std::function<void()> h) { _tryAgain = std::move(h); }
    // Places the intensity slider's handle (which also shows the slider).
    void setSliderHandler(std::function<void(double position)> h) { _placeSlider = std::move(h); }

    // --- Services ---
    // Puts a ShadeRecord into the try-on state of the model's current product type.
    void applyAsset(const Value& record);
    // With an id above 0: whether a stored favourite has that colour id; else whether any exists.
    bool checkFavorites(int64_t id = -1) const;
    bool isMakeupApplied() const;
    // Assigns the model's deviceType from the device's manufacturer text and screen size.
    void setDevice();
    void showAlert(const std::string& title, const std::string& msg, const std::string& btn1,
                   const std::string& btn2 = "");
    // Shows "No Network Available" when the device is offline.
    bool isNetworkUp();
    static std::string upperCaseFirstLetter(const std::string& text);
    // Half brightness while pressed; normal again on release or when the touch leaves the node.
    void setupHitState(Node& node);
    unsigned inchesToPixels(double inches) const;

    // Puts the settings document's opacity multipliers, panel colours and makeup rendering into
    // the model; unreadable values keep what the model holds.
    static void applySettings(Model& model, const pugi::xml_document& doc);

private:
    // settings.xml `referenceWhite`: kept only when it is six hex digits and not near black.
    static void applyReferenceWhite(Model& model, const std::string& value);
    bool applyOverrides(pugi::xml_document& doc, std::string* file, std::string* problem) const;
    void fail(const std::string& file, const std::string& problem);

    Model& _model;
    std::string _configDir;
    EventLoop* _loop;
    int _arrivals = 0;
    bool _allLoadedCalled = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    std::function<void()> _allLoaded;
    ConfigErrorHandler _configError;
    std::function<void()> _tryAgain;
    std::function<void(double)> _placeSlider;
};

} // namespace veluna
