#include "app/controller/Controller.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/controller/ConfigValues.h"
#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "app/types/ColorText.h"
#include "app/types/DeviceType.h"
#include "app/types/Product.h"
#include "platform/core/EventLoop.h"
#include "platform/core/ValidText.h"
#include "platform/device/Device.h"
#include "platform/display/Node.h"
#include "platform/input/TouchEvent.h"
#include "platform/store/StoreDatabase.h"

#ifndef VELUNA_DEFAULT_CONFIG_DIR
// A build can define its own folder; this fallback is relative to the working directory.
#define VELUNA_DEFAULT_CONFIG_DIR "configs"
#endif

namespace veluna {

namespace {

constexpr const char* APP_API_ENV = "VELUNA_APP_API";
constexpr const char* APP_SECRET_ENV = "VELUNA_APP_SECRET";
constexpr const char* SETTINGS_OVERRIDE_FILE = "settings.local.xml";

// Reads a whole file of at most Controller::MAX_CONFIG_BYTES; the error says what is wrong with
// the file, to follow its path.
Expected<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Unexpected(std::string("cannot be read (") + std::strerror(errno) + ")");
    std::ostringstream out;
    char buf[8192];
    size_t total = 0;
    // The last block is usually short: read() then fails although bytes have arrived, and the
    // gcount() test keeps them. A file of 10000 bytes gives 8192, then 1808, then 0, which ends
    // the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        total += size_t(in.gcount());
        // Checked while reading, so that an oversized file is given up before it is held in full.
        if (total > Controller::MAX_CONFIG_BYTES)
            return Unexpected("is larger than " + std::to_string(Controller::MAX_CONFIG_BYTES) +
                              " bytes");
        out.write(buf, in.gcount());
    }
    // The normal end of a file also sets the fail state; only bad() tells a real read error from
    // it.
    if (in.bad()) return Unexpected("cannot be read (input/output error)");
    return out.str();
}

// Parses configuration XML with a `config` root element; a parsed document is never null.
Expected<std::shared_ptr<pugi::xml_document>> parseConfig(const std::string& fileText) {
    auto doc = std::make_shared<pugi::xml_document>();
    // Invalid UTF-8 (a stray Latin-1 byte) is replaced here, so that no setting carries it on.
    const std::string text = validUtf8(fileText);
    pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size());
    if (!r)
        return Unexpected(std::string("is not well-formed XML (") + r.description() + " at byte " +
                          std::to_string(r.offset) + ")");
    if (std::strcmp(doc->document_element().name(), "config") != 0)
        return Unexpected("has no <config> root element");
    return doc;
}

bool isLowerHex(const std::string& s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Neither a dot nor a slash passes, so names like ".." or "a/b" are refused. The cast is needed
// because isalnum is undefined for negative char values.
bool isPlainFolderName(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

const char* fileName(Controller::ConfigFile f) {
    switch (f) {
    case Controller::ConfigFile::UI: return "ui.xml";
    case Controller::ConfigFile::Settings: return "settings.xml";
    case Controller::ConfigFile::AMF: return "amf.xml";
    }
    return "";
}

} // namespace

Controller::Controller(Model& model, std::string configDir, EventLoop* loop)
    : _model(model), _configDir(std::move(configDir)), _loop(loop) {}

Controller::~Controller() = default;

std::string Controller::defaultConfigDir() { return VELUNA_DEFAULT_CONFIG_DIR; }

Expected<std::string> Controller::readStartupProject(const std::string& configDir) {
    std::string path = configDir + "/startup.xml";
    auto text = readFile(path);
    if (!text) return Unexpected(path + ": " + text.error());
    auto doc = parseConfig(*text);
    if (!doc) return Unexpected(path + ": " + doc.error());
    // pugixml gives empty text for a missing node or attribute, so a file without a project
    // element ends in the same error as one with a bad id.
    std::string id = (*doc)->document_element().child("project").attribute("id").value();
    if (!isPlainFolderName(id))
        return Unexpected(path + ": has no project id that is a plain folder name");
    return id;
}

std::string Controller::configPath(ConfigFile file) const {
    return _configDir + "/" + _model.project + "/xml/" + fileName(file);
}

void Controller::loadConfigs() {
    if (!isPlainFolderName(_model.project)) {
        // The project id becomes part of every path: anything but a plain name is refused.
        fail(_configDir + "/startup.xml", "has no project id that is a plain folder name");
        return;
    }
    for (ConfigFile f : {ConfigFile::UI, ConfigFile::Settings, ConfigFile::AMF}) {
        std::string path = configPath(f);
        Expected<std::string> read = readFile(path);
        if (!read) {
            fail(path, read.error());
            continue;
        }
        std::string text = std::move(*read);
        EventLoop* loop = _loop ? _loop : EventLoop::instanceIfAny();
        if (!loop) {
            configLoaded(f, text);
            continue;
        }
        std::weak_ptr<int> alive = _alive;
        loop->post([this, alive, f, text = std::move(text)] {
            if (alive.lock()) configLoaded(f, text);
        });
    }
}

void Controller::configLoaded(ConfigFile file, const std::string& text) {
    std::shared_ptr<pugi::xml_document>* slot = file == ConfigFile::UI         ? &xmlUI
                                                : file == ConfigFile::Settings ? &xmlSettings
                                                                               : &xmlAMF;
    if (*slot) return; // a document is never replaced, nor counted twice
    auto parsed = parseConfig(text);
    if (!parsed) {
        fail(configPath(file), parsed.error());
        return;
    }
    std::shared_ptr<pugi::xml_document> doc = std::move(*parsed);
    if (file == ConfigFile::Settings) {
        std::string overrideFile, problem;
        if (!applyOverrides(*doc, &overrideFile, &problem)) {
            fail(overrideFile, problem);
            return;
        }
        applySettings(_model, *doc);
    }
    *slot = std::move(doc);
    ++_arrivals;
    if (_arrivals == 3 && !_allLoadedCalled) {
        _allLoadedCalled = true;
        if (_allLoaded) _allLoaded();
    }
}

// Appends the local file's settings first and the environment's after them, so the environment has
// the last word. An absent source is no error; an unusable one gives false, with its name in
// `file` and the reason in `problem`.
bool Controller::applyOverrides(pugi::xml_document& doc, std::string* file,
                                std::string* problem) const {
    pugi::xml_node root = doc.document_element();
    std::string path = _configDir + "/" + _model.project + "/xml/" + SETTINGS_OVERRIDE_FILE;
    // Opening the file first separates the two cases: one that cannot be opened counts as absent,
    // while one that opens but does not read or parse is an error.
    std::ifstream probe(path);
    if (probe) {
        probe.close();
        Expected<std::string> text = readFile(path);
        auto extra = text ? parseConfig(*text) : Unexpected(text.error());
        if (!extra) {
            *file = path;
            *problem = extra.error();
            return false;
        }
        // The nodes are copied because the document they come from is freed at the end of this
        // block.
        for (pugi::xml_node s : (*extra)->document_element().children("setting"))
            root.append_copy(s);
    }
    struct Env {
        const char* variable;
        const char* key;
        size_t digits;
    };
    for (const Env& e : {Env{APP_API_ENV, "appApi", 32}, Env{APP_SECRET_ENV, "appSecret", 16}}) {
        const char* v = std::getenv(e.variable);
        // An empty variable counts as unset, so it cannot blank out a value from the files.
        if (!v || !*v) continue;
        if (!isLowerHex(v, e.digits)) {
            // The value itself is never repeated in a message.
            *file = std::string("environment ") + e.variable;
            *problem = "is not " + std::to_string(e.digits) + " lowercase hexadecimal digits";
            return false;
        }
        pugi::xml_node s = root.append_child("setting");
        s.append_attribute("attribute") = e.key;
        s.append_attribute("value") = v;
    }
    return true;
}

void Controller::applySettings(Model& model, const pugi::xml_document& doc) {
    struct RealKey {
        const char* key;
        double Model::*field;
    };
    static const RealKey REALS[] = {
        {"blush_opacity_offset", &Model::blush_opacity_offset},
        {"bronzer_opacity_offset", &Model::bronzer_opacity_offset},
        {"eyebrows_opacity_offset", &Model::eyebrows_opacity_offset},
        {"eyeliner_opacity_offset", &Model::eyeliner_opacity_offset},
        {"eyeshadow_opacity_offset", &Model::eyeshadow_opacity_offset},
        {"foundation_opacity_offset", &Model::foundation_opacity_offset},
        {"lipgloss_opacity_offset", &Model::lipgloss_opacity_offset},
        {"lipstick_opacity_offset", &Model::lipstick_opacity_offset},
    };
    struct ColorKey {
        const char* key;
        uint32_t Model::*field;
    };
    static const ColorKey COLORS[] = {
        {"uiFeaturedBG", &Model::uiFeaturedBG},
        {"uiFeaturedBorder", &Model::uiFeaturedBorder},
        {"uiFeaturedDots", &Model::uiFeaturedDots},
    };
    for (pugi::xml_node s : doc.document_element().children("setting")) {
        std::string key = s.attribute("attribute").value();
        std::string value = s.attribute("value").value();
        for (const RealKey& r : REALS)
            if (key == r.key) {
                // Unreadable text keeps the value held so far rather than a not-a-number opacity.
                if (auto v = parseRealSetting(value)) model.*r.field = *v;
            }
        for (const ColorKey& c : COLORS)
            if (key == c.key) model.*c.field = parseColorSetting(value);
        if (key == "referenceWhite") applyReferenceWhite(model, value);
        // Text that is neither keeps the rendering held so far.
        if (key == "makeupRendering" && value == "classic")
            model.makeupRendering = Model::MakeupRendering::Classic;
        if (key == "makeupRendering" && value == "true-colour")
            model.makeupRendering = Model::MakeupRendering::TrueColour;
        if (key == "landmarkModel") {
            // An unknown model keeps the one held so far: the app starts on it, and says so.
            if (value == "mesh" || value == "dlib68") {
                model.landmarkModel = value;
            } else {
                std::fprintf(stderr,
                             "settings.xml: landmarkModel \"%s\" is not mesh or dlib68; using %s\n",
                             value.c_str(), model.landmarkModel.c_str());
            }
        }
    }
}

void Controller::applyReferenceWhite(Model& model, const std::string& value) {
    // Six hexadecimal digits, as colours are written elsewhere; a white too dark to stand for a
    // card (every channel below 0x20) would make every reference look overexposed.
    std::string_view text = value;
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    else if (text.starts_with("#")) text.remove_prefix(1);
    const bool digits = text.size() == 6 &&
                        text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    const uint32_t white = digits ? colorFromHexText(text) : 0;
    const uint32_t top = std::max({white >> 16 & 0xFF, white >> 8 & 0xFF, white & 0xFF});
    if (top >= 0x20) model.referenceWhite = white;
}

void Controller::fail(const std::string& file, const std::string& problem) {
    if (_configError) _configError(file, problem);
}

// Puts a shade into the model's makeup values: the record's field 0 is the colour, field 5 the id
// and field 6 the finish. The tracking call comes first, so it is made even when the current asset
// type is not makeup and nothing is applied.
void Controller::applyAsset(const Value& record) {
    std::string color = record[0].toText();
    int64_t id = record[5].toInt(0);
    const Value& finishValue = record[6];
    std::string finish = finishValue.isNil() ? "" : finishValue.toText();

    _model.track("Main", "-1", APPLY_ASSET, "-1", "-1", "-1", std::to_string(id));

    const Product* product = findProduct(_model.assetType);
    if (!product || product->kind != ProductKind::Makeup) {
        _model.assetValues = _model.assetValues;
        return;
    }
    const std::string key(product->key);
    const std::string cleared(product->excludes);
    _model.currentMakeup = key;
    Value dict = _model.makeupValues;
    Value entry = dict[key];
    // A missing or short entry is replaced by one with nothing applied: -1 for colour and id,
    // intensity 1.0 and no finish. The indexed writes below need all four places.
    if (!entry.isList() || entry.size() < 4) {
        entry = Value::list({-1, 1.0, -1, ""});
        dict.set(key, entry);
    }
    // Choosing the shade that is already applied changes neither this entry nor the excluded
    // product; only the slider is placed again.
    if (entry[Model::MAKEUP_ID].toInt(-1) != id) {
        ValueList& e = entry.mutableList();
        e[Model::MAKEUP_COLOR] = Value::list({color});
        e[Model::MAKEUP_ID] = id;
        e[Model::MAKEUP_FINISH] = finish;
        // The product named by `excludes` is taken off when this one goes on. If it has an entry,
        // its intensity is kept for the next time; otherwise it gets a fresh one.
        if (!cleared.empty()) {
            Value other = dict[cleared];
            if (other.isList() && other.size() >= 4) {
                ValueList& o = other.mutableList();
                o[Model::MAKEUP_COLOR] = -1;
                o[Model::MAKEUP_ID] = -1;
                o[Model::MAKEUP_FINISH] = "";
            } else {
                dict.set(cleared, Value::list({-1, 1.0, -1, ""}));
            }
        }
    }
    // Intensity maps to the slider's position in a straight line: 0 gives -100, 0.5 gives 50 and
    // 1.0 gives 200.
    if (_placeSlider) _placeSlider(entry[Model::MAKEUP_INTENSITY].toReal(1.0) * 300 - 100);
    _model.makeupValues = dict;
}

bool Controller::checkFavorites(int64_t id) const {
    StoreDatabase* stores = _model.stores();
    if (!stores) return false;
    Value list = stores->store(StoreNames::FAVORITES).get(StoreNames::KEY_FAVORITES);
    if (!list.isList()) return false;
    // An id of 0 or less asks another question: whether there are any favourites at all.
    if (id <= 0) return list.size() > 0;
    // The colour id may have been stored as a number or as its text.
    for (const Value& fav : list.asList())
        if (fav.isList() && fav.size() > 4 && fav[4].toInt(0) == id) return true;
    return false;
}

// The fallback of -1 makes an id that cannot be read count as nothing applied.
bool Controller::isMakeupApplied() const {
    for (const char* key : Model::MAKEUP_KEYS)
        if (_model.makeupValues[key][Model::MAKEUP_ID].toInt(-1) != -1) return true;
    return false;
}

// Goes by exact pixel sizes with the width as the shorter side. On iOS, a size that fits no branch
// leaves the model's device type as it was: 750 x 1334 changes nothing.
void Controller::setDevice() {
    Device& device = Device::instance();
    int w = device.screenWidth(), h = device.screenHeight();
    if (device.manufacturer().find("iOS") == std::string::npos) {
        _model.deviceType = DeviceType::OTHER;
        return;
    }
    if (w == 1536 && h == 2048) _model.deviceType = DeviceType::IPAD_RETINA;
    else if (w == 768 && h == 1024) _model.deviceType = DeviceType::IPAD_2;
    else if (w == 640) _model.deviceType = h == 1136 ? DeviceType::IPHONE_6 : DeviceType::IPHONE_4;
    else if (w == 320) _model.deviceType = DeviceType::OTHER;
}

void Controller::showAlert(const std::string& title, const std::string& msg,
                           const std::string& btn1, const std::string& btn2) {
    std::vector<std::string> buttons{btn1};
    if (!btn2.empty()) buttons.push_back(btn2);
    std::weak_ptr<int> alive = _alive;
    // Only the first button acts, and the title decides what it does, so a changed title also
    // changes the behaviour. The title is captured by copy because the answer can come after this
    // call has returned.
    Device::instance().showAlert(title, msg, buttons, [this, alive, title](int index) {
        if (index != 0 || !alive.lock()) return;
        if (title == NO_NETWORK_TITLE && _tryAgain) _tryAgain();
        // Every other title only closes the dialog.
    });
}

// More than a query: each call made while the network is down also raises the dialog. A caller
// that gets false needs no message of its own, and should not poll this.
bool Controller::isNetworkUp() {
    bool up = Device::instance().isNetworkUp();
    if (!up) showAlert(NO_NETWORK_TITLE, _model.project + NO_NETWORK_MESSAGE_TAIL, TRY_AGAIN);
    return up;
}

std::string Controller::upperCaseFirstLetter(const std::string& text) {
    // The namespace is needed: without it the name would find this member, which would call itself
    // endlessly.
    return veluna::upperCaseFirstLetter(text);
}

void Controller::setupHitState(Node& node) {
    Node* target = &node;
    auto brightness = [target](double k) {
        ColorTransform ct = target->colorTransform();
        ct.redMultiplier = ct.greenMultiplier = ct.blueMultiplier = k;
        target->setColorTransform(ct);
    };
    // The listeners live in the node's own table, so they end with the node.
    node.on(
            TouchEvent::TOUCH_DOWN, [brightness] { brightness(0.5); })
        .detach();
    node.on(
            TouchEvent::TOUCH_UP, [brightness] { brightness(1.0); })
        .detach();
    node.on(TouchEvent::TOUCH_ROLL_OUT, [brightness] { brightness(1.0); }).detach();
}

// A quarter inch at 326 dpi is 81.5 and rounds to 82. A negative or non-finite result gives 0,
// because converting one to unsigned would be undefined.
unsigned Controller::inchesToPixels(double inches) const {
    double px = std::round(Device::instance().dpi() * inches);
    return px > 0 && std::isfinite(px) ? static_cast<unsigned>(px) : 0u;
}

} // namespace veluna
