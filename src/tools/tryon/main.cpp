// veluna-tryon: runs the try-on screen's camera layers (camera source, face tracking driver and
// compositor) on a picture or a video file and writes the screen, the landmarks or both.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>

#include "app/controller/Controller.h"
#include "platform/display/ImageCodec.h"
#include "platform/media/FrameSource.h"
#include "tools/tryon/TryOnSession.h"

namespace fs = std::filesystem;
using namespace veluna;

namespace {

constexpr int DEFAULT_STILL_FRAMES = 10;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FAILURE_RUN = 2;
constexpr int EXIT_NO_FACE = 3;

const char* USAGE =
    "usage: veluna-tryon INPUT --device PROFILE [options]\n"
    "  INPUT                     upright picture or video file shown to the camera\n"
    "  --device PROFILE          device profile (%s)\n"
    "  --camera front|back       camera the input stands for (default front)\n"
    "  --makeup area=A,color=RRGGBB[,intensity=X]\n"
    "                            apply a shade; repeatable. Areas: lipstick, lipgloss, eyeshadow,\n"
    "                            eyeliner, eyebrows, blush, bronzer, foundation\n"
    "  --out FILE.png|DIR        the screen after the last frame, or every frame into DIR\n"
    "  --landmarks FILE.json     per frame: tracker state, 68 points in face space, faceRotation,\n"
    "                            faceScale, eyeMiddle\n"
    "  --show-points             draw the landmark dots\n"
    "  --frames N                frames to run (default %d for a picture, all for a video)\n"
    "  --classes LIST            renderers to create instead of the deployment's classes\n"
    "  --configs DIR             packaged configuration folder\n";

struct MakeupArg {
    std::string area;
    std::string color;
    double intensity = 1.0;
};

int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "veluna-tryon: %s\n", problem.c_str());
    std::fprintf(stderr, USAGE, DeviceProfile::namesText().c_str(), DEFAULT_STILL_FRAMES);
    return EXIT_USAGE;
}

bool parseMakeup(const std::string& text, MakeupArg& out, std::string& problem) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            problem = "--makeup: expected key=value, got \"" + part + "\"";
            return false;
        }
        std::string key = part.substr(0, eq), value = part.substr(eq + 1);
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
        } else {
            problem = "--makeup: unknown key \"" + key + "\"";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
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
    return "unknown";
}

std::string absolute(const std::string& p) { return p.empty() ? p : fs::absolute(p).string(); }

int run(int argc, char** argv) {
    std::string input, device, camera = "front", out, landmarks, configDir;
    std::optional<std::string> classes;
    std::vector<MakeupArg> makeups;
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
                   a == "--makeup" || a == "--frames" || a == "--classes" || a == "--configs") {
            if (!next(v)) return usage(a + " needs a value");
            if (a == "--device") device = v;
            else if (a == "--camera") camera = v;
            else if (a == "--out") out = v;
            else if (a == "--landmarks") landmarks = v;
            else if (a == "--classes") classes = v;
            else if (a == "--configs") configDir = v;
            else if (a == "--frames") {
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
    std::string error;
    std::unique_ptr<TryOnSession> session = TryOnSession::create(options, &error);
    if (!session) {
        std::fprintf(stderr, "veluna-tryon: %s\n", error.c_str());
        return EXIT_FAILURE_RUN;
    }
    for (const MakeupArg& m : makeups) {
        session->applyMakeup(m.area, m.color, m.intensity);
        std::string key = *TryOnSession::makeupKeyForArea(m.area);
        if (!session->hasRenderer(key))
            std::fprintf(stderr,
                         "veluna-tryon: note: the deployment has no %s renderer (its classes "
                         "setting leaves it out; see --classes)\n",
                         key.c_str());
    }
    session->driver().photo()->showPoints = showPoints;

    const Model& model = session->model();
    nlohmann::json frameList = nlohmann::json::array();
    auto screen = BitmapData::create(profile->width, profile->height, false, 0xFF000000);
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
                                 {"eyeMiddle", {model.eyeMiddle.x, model.eyeMiddle.y}}});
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
        f << doc.dump(1) << "\n";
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
    return EXIT_FAILURE_RUN;
}
