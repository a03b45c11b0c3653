// veluna-tryon: runs the try-on screen's camera layers (camera source, face tracking driver and
// compositor) on a picture or a video file and writes the screen, the landmarks or both.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>

#include "app/assets/Earring.h"
#include "app/assets/WornAccessory.h"
#include "app/controller/Controller.h"
#include "platform/display/ImageCodec.h"
#include "platform/media/FrameSource.h"
#include "tools/tryon/TryOnSession.h"

namespace fs = std::filesystem;
using namespace veluna;

namespace {

constexpr int DEFAULT_STILL_FRAMES = 10;
// Zero means success. The no-face code is returned after the requested outputs have been written,
// so it does not mean that files are absent.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FAILURE_RUN = 2;
constexpr int EXIT_NO_FACE = 3;

const char* USAGE =
    "usage: veluna-tryon INPUT --device PROFILE [options]\n"
    "  INPUT                     upright picture or video file shown to the camera\n"
    "  --device PROFILE          device profile (%s)\n"
    "  --camera front|back       camera the input stands for (default front)\n"
    "  --makeup area=A,color=RRGGBB[,intensity=X][,finish=F]\n"
    "                            apply a shade; repeatable. Areas: lipstick, lipgloss, eyeshadow,\n"
    "                            eyeliner, eyebrows, blush, bronzer, foundation. Finishes: matte,\n"
    "                            satin, cream, sheer, gloss, shimmer (default: the area's own)\n"
    "  --rendering classic|true-colour\n"
    "                            makeup rendering (default: the project's settings.xml)\n"
    "  --accessory kind=K,file=PATH[,ox=X,oy=Y,sx=X,sy=Y,n=N]\n"
    "                            wear an accessory; repeatable. Kinds: hair, glasses, neckwear,\n"
    "                            earrings, headwear; PATH is relative to the project folder. Its\n"
    "                            kind must be in the classes (see --classes)\n"
    "  --no-deployment-accessories\n"
    "                            do not wear the products of the project's accessory list\n"
    "  --out FILE.png|DIR        the screen after the last frame, or every frame into DIR\n"
    "  --landmarks FILE.json     per frame: tracker state, 68 points in face space, faceRotation,\n"
    "                            faceScale, eyeMiddle\n"
    "  --show-points             draw the landmark dots\n"
    "  --frames N                frames to run (default %d for a picture, all for a video)\n"
    "  --classes LIST            renderers to create instead of the deployment's classes\n"
    "  --configs DIR             packaged configuration folder\n"
    "  --landmark-model M        mesh or dlib68 (default: the project's settings.xml, else "
    "dlib68)\n";

struct MakeupArg {
    std::string area;
    std::string color;
    double intensity = 1.0;
    std::string finish; // the product type text the entry carries
};

// The finishes --makeup takes, as the product type texts of the catalogue spell them.
constexpr const char* FINISHES[][2] = {{"matte", "Matte"}, {"satin", "Satin"},
                                       {"cream", "Cream"}, {"sheer", "Sheer"},
                                       {"gloss", "Gloss"}, {"shimmer", "Shimmer"}};

// The defaults leave the placement neutral: no offset, a scale of one. `kind` and `file` have no
// default and must be given.
struct AccessoryArg {
    std::string kind;
    std::string file;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    int n = 1;
};

// Accepts the text only if `strtod` consumed all of it, so "1.5" passes while "1.5x" and "" fail.
// Infinities and NaN are refused too. `out` is overwritten even on failure.
bool parseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The limit of one million also keeps the later conversion of `n` to `int` within range.
    return !text.empty() && !*end && std::isfinite(out) && std::fabs(out) <= 1e6;
}

// Walks the "key=value,key=value" text of `option`, handing each pair to `take`, which sets
// `problem` when it refuses one.
bool parseKeyValues(const std::string& text, const char* option, std::string& problem,
                    const std::function<bool(const std::string&, const std::string&)>& take) {
    size_t start = 0;
    // The `<=` lets an empty last part through to the check below. For "kind=hair," the comma is
    // at 9, `start` becomes 10, the text's length, and the empty part is refused for having no
    // equals sign. Empty text fails the same way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            problem = std::string(option) + ": expected key=value, got \"" + part + "\"";
            return false;
        }
        // Splits at the first equals sign, so "file=a=b.png" gives the value "a=b.png". A value
        // cannot hold a comma, as there is no escape for it.
        if (!take(part.substr(0, eq), part.substr(eq + 1))) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Fills `out` as pairs arrive, so it may be half filled when this returns false. A repeated key
// overwrites the earlier value.
bool parseAccessory(const std::string& text, AccessoryArg& out, std::string& problem) {
    auto take = [&](const std::string& key, const std::string& value) {
        double number = 0;
        if (key == "kind") {
            out.kind = value;
        } else if (key == "file") {
            out.file = value;
        } else if (key == "ox" || key == "oy" || key == "sx" || key == "sy" || key == "n") {
            if (!parseNumber(value, number)) {
                problem = "--accessory: " + key + " must be a number, got \"" + value + "\"";
                return false;
            }
            if (key == "ox") out.ox = number;
            else if (key == "oy") out.oy = number;
            else if (key == "sx") out.sx = number;
            else if (key == "sy") out.sy = number;
            else out.n = int(number);
        } else {
            problem = "--accessory: unknown key \"" + key + "\"";
            return false;
        }
        return true;
    };
    if (!parseKeyValues(text, "--accessory", problem, take)) return false;
    if (out.kind.empty() || out.file.empty()) {
        problem = "--accessory needs kind= and file=";
        return false;
    }
    // Checked here so that a mistyped kind ends as a usage error before a session is built.
    if (!findProduct(ProductKind::Accessory, out.kind)) {
        problem = "--accessory: unknown kind \"" + out.kind + "\"";
        return false;
    }
    return true;
}

// Where each created accessory is this frame (face space), for checking placement.
nlohmann::json accessoryPlacement(const Photo& photo) {
    nlohmann::json all = nlohmann::json::object();
    for (const char* key : ACCESSORY_KEYS) {
        // A cast of a null pointer yields null, so a key with no accessory is left out of the
        // result, just like one of another type.
        auto* a = dynamic_cast<WornAccessory*>(photo.accessory(key));
        if (!a) continue;
        nlohmann::json j = {{"loaded", a->isLoaded},
                            {"x", a->x()},
                            {"y", a->y()},
                            {"scaleX", a->scaleX()},
                            {"scaleY", a->scaleY()},
                            {"rotation", a->rotation()},
                            {"productViewId", a->product_view_id()}};
        if (!a->loadError().empty()) j["error"] = a->loadError();
        if (a->product()) j["frame"] = a->product()->currentFrame();
        // Earrings carry their own left and right pieces, reported under those names beside the
        // shared fields. A missing piece gets no entry.
        if (auto* e = dynamic_cast<Earring*>(a)) {
            for (auto [name, piece] : {std::pair{"left", e->left()}, {"right", e->right()}})
                if (piece)
                    j[name] = {{"x", piece->x()},
                               {"y", piece->y()},
                               {"scaleX", piece->scaleX()},
                               {"scaleY", piece->scaleY()},
                               {"rotation", piece->rotation()},
                               {"visible", piece->visible}};
        }
        all[key] = j;
    }
    return all;
}

// Prints the problem, if there is one, then the help text to stderr. The fixed return value lets
// callers write `return usage(...)`; `--help` ignores it and returns zero.
int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "veluna-tryon: %s\n", problem.c_str());
    std::fprintf(stderr, USAGE, DeviceProfile::namesText().c_str(), DEFAULT_STILL_FRAMES);
    return EXIT_USAGE;
}

bool parseMakeup(const std::string& text, MakeupArg& out, std::string& problem) {
    auto take = [&](const std::string& key, const std::string& value) {
        if (key == "area") {
            out.area = value;
        } else if (key == "color") {
            bool hex = value.size() == 6 &&
                       value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            if (!hex) {
                problem = "--makeup: color must be six hexadecimal digits, got \"" + value + "\"";
                return false;
            }
            out.color = value;
        } else if (key == "intensity") {
            char* end = nullptr;
            out.intensity = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(out.intensity >= 0.0 && out.intensity <= 10.0)) {
                problem = "--makeup: intensity must be a number from 0 to 10";
                return false;
            }
        } else if (key == "finish") {
            out.finish.clear();
            for (const auto& f : FINISHES)
                if (value == f[0]) out.finish = f[1];
            if (out.finish.empty()) {
                problem = "--makeup: finish must be matte, satin, cream, sheer, gloss or shimmer";
                return false;
            }
        } else {
            problem = "--makeup: unknown key \"" + key + "\"";
            return false;
        }
        return true;
    };
    if (!parseKeyValues(text, "--makeup", problem, take)) return false;
    if (out.area.empty() || out.color.empty()) {
        problem = "--makeup needs area= and color=";
        return false;
    }
    if (!TryOnSession::makeupKeyForArea(out.area)) {
        problem = "--makeup: unknown area \"" + out.area + "\"";
        return false;
    }
    return true;
}

const char* stateName(TrackerState s) {
    switch (s) {
    case TrackerState::NotReady: return "notReady";
    case TrackerState::FaceDetection: return "faceDetection";
    case TrackerState::TrackingStart: return "trackingStart";
    case TrackerState::Tracking: return "tracking";
    }
    // Reached only for a value outside the listed states. With no `default` in the switch,
    // compilers can warn when a new state is not handled.
    return "unknown";
}

// An empty path stays empty because `run` takes an empty `out` or `landmarks` to mean that the
// output was not requested.
std::string absolute(const std::string& p) { return p.empty() ? p : fs::absolute(p).string(); }

int run(int argc, char** argv) {
    std::string input, device, camera = "front", out, landmarks, configDir;
    std::optional<std::string> classes;
    std::optional<Model::MakeupRendering> rendering;
    std::optional<std::string> landmarkModel;
    std::vector<MakeupArg> makeups;
    std::vector<AccessoryArg> accessories;
    bool deploymentAccessories = true;
    bool showPoints = false;
    int frames = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            usage("");
            return 0;
        } else if (a == "--device" || a == "--camera" || a == "--out" || a == "--landmarks" ||
                   a == "--makeup" || a == "--accessory" || a == "--frames" || a == "--classes" ||
                   a == "--configs" || a == "--rendering" || a == "--landmark-model") {
            if (!next(v)) return usage(a + " needs a value");
            if (a == "--device") device = v;
            else if (a == "--camera") camera = v;
            else if (a == "--out") out = v;
            else if (a == "--landmarks") landmarks = v;
            else if (a == "--classes") classes = v;
            else if (a == "--configs") configDir = v;
            else if (a == "--rendering") {
                if (v == "classic") rendering = Model::MakeupRendering::Classic;
                else if (v == "true-colour") rendering = Model::MakeupRendering::TrueColour;
                else return usage("--rendering must be classic or true-colour");
            } else if (a == "--landmark-model") {
                if (v != "mesh" && v != "dlib68")
                    return usage("--landmark-model must be mesh or dlib68");
                landmarkModel = v;
            } else if (a == "--accessory") {
                AccessoryArg acc;
                std::string problem;
                if (!parseAccessory(v, acc, problem)) return usage(problem);
                accessories.push_back(acc);
            } else if (a == "--frames") {
                char* end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end || n < 1 || n > 100000)
                    return usage("--frames must be a whole number from 1 to 100000");
                frames = int(n);
            } else {
                MakeupArg m;
                std::string problem;
                if (!parseMakeup(v, m, problem)) return usage(problem);
                makeups.push_back(m);
            }
        } else if (a == "--no-deployment-accessories") {
            deploymentAccessories = false;
        } else if (a == "--show-points") {
            showPoints = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return usage("more than one input file");
        }
    }
    if (input.empty()) return usage("no input file");
    if (device.empty()) return usage("--device is required");
    std::optional<DeviceProfile> profile = DeviceProfile::find(device);
    if (!profile) return usage("unknown device profile \"" + device + "\"");
    if (camera != "front" && camera != "back") return usage("--camera must be front or back");
    if (out.empty() && landmarks.empty())
        return usage("nothing to write: give --out, --landmarks or both");
    std::error_code ec;
    if (!fs::is_regular_file(input, ec)) return usage("cannot read input file " + input);

    // Texture paths are "configs/<project>/..." relative to the working directory, as packaged.
    input = absolute(input);
    out = absolute(out);
    landmarks = absolute(landmarks);
    fs::path configs = fs::absolute(configDir.empty() ? Controller::defaultConfigDir() : configDir);
    bool outIsDir = !out.empty() && (fs::is_directory(out, ec) || out.back() == '/');
    if (outIsDir) fs::create_directories(out, ec);
    fs::current_path(configs.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "veluna-tryon: cannot use configuration folder %s\n",
                     configs.string().c_str());
        return EXIT_FAILURE_RUN;
    }

    bool still = FrameSource::fromName(input)->kind() == FrameSource::Kind::Still;
    if (frames < 0) {
        frames = DEFAULT_STILL_FRAMES;
        if (!still) {
            cv::VideoCapture cap(input);
            double n = cap.isOpened() ? cap.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
            frames = n >= 1 && n < 100000 ? int(n) : DEFAULT_STILL_FRAMES;
        }
    }

    TryOnSession::Options options;
    options.profile = *profile;
    options.source = input;
    options.cameraIndex = camera == "front" ? "1" : "0";
    options.configDir = configs.string();
    options.classes = classes;
    options.landmarkModel = landmarkModel;
    options.wearDeployment = deploymentAccessories;
    options.rendering = rendering;
    Expected<std::unique_ptr<TryOnSession>> created = TryOnSession::create(options);
    if (!created) {
        std::fprintf(stderr, "veluna-tryon: %s\n", created.error().c_str());
        return EXIT_FAILURE_RUN;
    }
    std::unique_ptr<TryOnSession> session = std::move(*created);
    for (const MakeupArg& m : makeups) {
        session->applyMakeup(m.area, m.color, m.intensity, m.finish);
        std::string key = *TryOnSession::makeupKeyForArea(m.area);
        if (!session->hasRenderer(key))
            std::fprintf(stderr,
                         "veluna-tryon: note: the deployment has no %s renderer (its classes "
                         "setting leaves it out; see --classes)\n",
                         key.c_str());
    }
    for (const std::string& problem : session->deploymentProblems())
        std::fprintf(stderr, "veluna-tryon: accessory list: %s\n", problem.c_str());
    for (const AccessoryArg& acc : accessories) {
        session->applyAccessory(acc.kind, acc.file, acc.ox, acc.oy, acc.sx, acc.sy, acc.n);
        if (!session->hasAccessory(acc.kind))
            std::fprintf(stderr,
                         "veluna-tryon: note: the deployment has no %s accessory (its classes "
                         "setting leaves it out; see --classes)\n",
                         acc.kind.c_str());
    }
    session->driver().photo()->showPoints = showPoints;

    const Model& model = session->model();
    nlohmann::json frameList = nlohmann::json::array();
    auto screen =
        BitmapData::create(profile->width, profile->height, Transparency::Opaque, 0xFF000000);
    bool anyTracked = false;
    std::string writeError;
    int ran = session->runFrames(frames, [&](int n) {
        TrackerState state = session->driver().trackerState();
        anyTracked |= state == TrackerState::TrackingStart || state == TrackerState::Tracking;
        if (!landmarks.empty()) {
            nlohmann::json pts = nlohmann::json::array();
            for (const Point& p : model.pts) pts.push_back({p.x, p.y});
            frameList.push_back({{"frame", n},
                                 {"state", stateName(state)},
                                 {"updateMs", session->lastUpdateMs()},
                                 {"pts", pts},
                                 {"faceRotation", model.faceRotation},
                                 {"faceScale", model.faceScale},
                                 {"eyeMiddle", {model.eyeMiddle.x, model.eyeMiddle.y}},
                                 {"accessories", accessoryPlacement(*session->driver().photo())}});
        }
        if (outIsDir) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05d.png", n);
            session->renderScreen(*screen);
            if (auto saved = ImageCodec::saveFile(*screen, (fs::path(out) / name).string()); !saved)
                writeError = saved.error();
        }
    });
    if (ran < frames)
        std::fprintf(stderr, "veluna-tryon: the camera delivered %d of %d frames\n", ran, frames);

    if (!out.empty() && !outIsDir) {
        session->renderScreen(*screen);
        if (auto saved = ImageCodec::saveFile(*screen, out); !saved)
            writeError = out + ": " + saved.error();
    }
    if (!landmarks.empty()) {
        nlohmann::json doc = {{"input", input},
                              {"device", profile->name},
                              {"camera", camera},
                              {"cameraSize", {session->cameraWidth(), session->cameraHeight()}},
                              {"frames", frameList}};
        std::ofstream f(landmarks);
        f << doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        if (!f) writeError = "cannot write " + landmarks;
    }
    if (!writeError.empty()) {
        std::fprintf(stderr, "veluna-tryon: %s\n", writeError.c_str());
        return EXIT_FAILURE_RUN;
    }
    if (!anyTracked) {
        std::fprintf(stderr, "veluna-tryon: no face found in %s in %d frames\n", input.c_str(),
                     ran);
        return EXIT_NO_FACE;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A fault nobody expected (memory, a library throwing) ends with a message, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veluna-tryon: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "veluna-tryon: unexpected failure\n");
    }
    // Both handlers fall through to here, so an exception gives the same exit code as a failed
    // run.
    return EXIT_FAILURE_RUN;
}
