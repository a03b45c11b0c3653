// veluna-testscene: renders a colour chart and a white card as a phone camera would photograph it,
// and measures the white reference on such scenes.
//
//   veluna-testscene scene --out FILE [--light NAME] [--exposure STOPS] [SCENE OPTIONS]
//                    [--size WxH] [--seed N] [--patches FILE.json]
//   veluna-testscene figures --server URL [--area NAME] [--adaptation NAME] [SCENE OPTIONS]
//   veluna-testscene patches [--light NAME] [--exposure STOPS] [--adaptation NAME]
//                    [SCENE OPTIONS]
//   SCENE OPTIONS: [--model spectral|matrix] [--camera phone|observer] [--awb daylight|grey]
//                  [--background RRGGBB] [--card RRGGBB] [--quality N] [--noise LEVELS]
//                  [--metamerism SHARE]
//   adaptations: bradford, gains, cat02, cat16, sharp, camera, locus
//
// `figures` photographs the chart under every light at -1, 0 and +1 stop, reads each patch the way
// the capture screen does (the 30 x 30 box under the target's centre, the card under the centre of
// the screen as the reference), and prints per scene the median and 90th percentile CIEDE2000 of
// the captured colour against the truth, without and with the reference, and how often the
// matcher at URL offers the true colour's best shade among its first three. `patches` lists one
// scene patch by patch: the true colour, the box's average and its share of clipped pixels, the
// corrected colour, both errors, and the channels the correction pushed out of range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/utils/ColorUtils.h"
#include "catalog/ColorScience.h"
#include "platform/display/ImageCodec.h"
#include "tools/testscene/SceneMatcher.h"
#include "tools/testscene/Spectral.h"
#include "tools/testscene/TestScene.h"

using namespace veluna;
using namespace veluna::testscene;

namespace {

constexpr int BOX = 30;

int usage() {
    std::fprintf(stderr,
                 "usage: veluna-testscene scene --out FILE [--light NAME] [--exposure STOPS]\n"
                 "         [SCENE OPTIONS] [--size WxH] [--seed N] [--patches FILE.json]\n"
                 "       veluna-testscene figures --server URL [--area NAME] [--adaptation NAME]\n"
                 "         [SCENE OPTIONS]\n"
                 "       veluna-testscene patches [--light NAME] [--exposure STOPS]\n"
                 "         [--adaptation NAME] [SCENE OPTIONS]\n"
                 "scene options: [--model spectral|matrix] [--camera phone|observer]\n"
                 "         [--awb daylight|grey] [--background RRGGBB] [--card RRGGBB]\n"
                 "         [--quality N] [--noise LEVELS] [--metamerism SHARE]\n"
                 "adaptations: bradford gains cat02 cat16 sharp camera locus\n"
                 "lights:");
    for (const Light& l : lights()) std::fprintf(stderr, " %s", l.name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

bool hexArgument(const std::string& text, uint32_t& out) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = uint32_t(std::stoul(text, nullptr, 16));
    return true;
}

// The average and light check of the BOX x BOX box centred on (cx, cy), as the capture screen
// reads it.
ColorUtils::BoxLight readBox(const BitmapData& picture, double cx, double cy) {
    BitmapData box(BOX, BOX, Transparency::Opaque, 0xFF000000);
    const int left = int(cx) - BOX / 2, top = int(cy) - BOX / 2;
    for (int y = 0; y < BOX; ++y)
        for (int x = 0; x < BOX; ++x) {
            const int px = left + x, py = top + y;
            if (px >= 0 && py >= 0 && px < picture.width() && py < picture.height())
                box.setPixel32(x, y, picture.getPixel32(px, py));
        }
    return ColorUtils::boxLight(box);
}

// The adaptations by the names the command line gives them.
const std::pair<const char*, ColorUtils::Adaptation> ADAPTATIONS[] = {
    {"bradford", ColorUtils::Adaptation::Bradford}, {"gains", ColorUtils::Adaptation::ChannelGains},
    {"cat02", ColorUtils::Adaptation::Cat02},       {"cat16", ColorUtils::Adaptation::Cat16},
    {"sharp", ColorUtils::Adaptation::Sharp},       {"camera", ColorUtils::Adaptation::Camera},
    {"locus", ColorUtils::Adaptation::Locus}};

bool adaptationArgument(const std::string& text, ColorUtils::Adaptation& out) {
    for (const auto& [name, a] : ADAPTATIONS)
        if (text == name) {
            out = a;
            return true;
        }
    return false;
}

// The camera and chart options every command takes; false when one cannot be read.
bool sceneArguments(const std::map<std::string, std::string>& args, SceneOptions& o) {
    bool readable = true;
    for (const auto& [k, v] : args)
        if (k == "light") o.light = light(v).name;
        else if (k == "exposure") o.exposureStops = std::atof(v.c_str());
        else if (k == "awb")
            o.whiteBalance = v == "grey" ? WhiteBalance::GreyWorld : WhiteBalance::Daylight;
        else if (k == "model") {
            readable = readable && (v == "spectral" || v == "matrix");
            o.model = v == "matrix" ? SceneModel::Matrix : SceneModel::Spectral;
        } else if (k == "camera") {
            readable = readable && (v == "phone" || v == "observer");
            o.sensors = v == "observer" ? CameraSensors::Observer : CameraSensors::Phone;
        } else if (k == "background") readable = readable && hexArgument(v, o.background);
        else if (k == "card") readable = readable && hexArgument(v, o.card);
        else if (k == "quality") o.jpegQuality = std::atoi(v.c_str());
        else if (k == "noise") o.noise = std::atof(v.c_str());
        else if (k == "metamerism") o.metamerism = std::atof(v.c_str());
    return readable;
}

double deltaE(uint32_t a, uint32_t b) {
    return server::ciede2000(server::rgbToLab(server::rgbFromHex(a)),
                             server::rgbToLab(server::rgbFromHex(b)));
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t i = size_t(at);
    const double f = at - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

struct Tally {
    std::vector<double> error;
    int offered = 0, counted = 0, clipped = 0;
};

void add(Tally& t, SceneMatcher* matcher, uint32_t captured, uint32_t truth) {
    t.error.push_back(deltaE(captured, truth));
    if (!matcher) return;
    const std::vector<int64_t> best = matcher->match(truth), shown = matcher->match(captured);
    if (best.empty()) return;
    ++t.counted;
    const auto end = shown.begin() + long(std::min<size_t>(3, shown.size()));
    if (std::find(shown.begin(), end, best.front()) != end) ++t.offered;
}

std::string cell(const Tally& t, bool refused) {
    char text[64];
    if (refused) return "           refused           ";
    const double share = t.counted > 0 ? 100.0 * t.offered / t.counted : 0;
    std::snprintf(text, sizeof text, "%5.1f %5.1f %4.0f%% %2d clip", quantile(t.error, 0.5),
                  quantile(t.error, 0.9), share, t.clipped);
    return text;
}

int figures(const std::map<std::string, std::string>& args) {
    auto arg = [&](const std::string& k, const std::string& d) {
        auto it = args.find(k);
        return it == args.end() ? d : it->second;
    };
    const std::string server = arg("server", "");
    std::unique_ptr<SceneMatcher> matcher;
    if (!server.empty()) matcher = std::make_unique<SceneMatcher>(server, arg("area", "Lipstick"));
    ColorUtils::Adaptation adaptation = ColorUtils::ADAPTATION;
    if (args.contains("adaptation") && !adaptationArgument(args.at("adaptation"), adaptation))
        return usage();
    SceneOptions base;
    if (!sceneArguments(args, base)) return usage();
    const uint32_t white = ColorUtils::DEFAULT_REFERENCE_WHITE;
    std::printf("light        stops | without: median p90 best-in-3 | with: median p90 "
                "best-in-3\n");
    Tally allWith, allWithout;
    for (const Light& l : lights())
        for (int stops : {-1, 0, 1}) {
            SceneOptions o = base;
            o.light = l.name;
            o.exposureStops = stops;
            o.seed = uint32_t(7 + stops);
            const Scene scene = render(o);
            auto decoded = ImageCodec::decode(encode(scene, o));
            if (!decoded) return 1;
            const BitmapData& picture = **decoded;
            const ColorUtils::BoxLight card =
                readBox(picture, picture.width() / 2.0, picture.height() / 2.0);
            const bool usable =
                ColorUtils::checkReference(card, white) == ColorUtils::ReferenceCheck::Usable;
            Tally without, with;
            for (const Patch& p : scene.patches) {
                const ColorUtils::BoxLight b =
                    readBox(picture, p.box.x + p.box.width / 2, p.box.y + p.box.height / 2);
                // A clipped box is refused by the capture screen: it counts as missed.
                if (b.clipped()) {
                    ++without.clipped;
                    ++allWithout.clipped;
                    if (usable) {
                        ++with.clipped;
                        ++allWith.clipped;
                    }
                    continue;
                }
                add(without, matcher.get(), b.average, p.color);
                add(allWithout, matcher.get(), b.average, p.color);
                if (usable) {
                    const uint32_t corrected =
                        ColorUtils::correctByReference(b.average, card.average, white, adaptation);
                    add(with, matcher.get(), corrected, p.color);
                    add(allWith, matcher.get(), corrected, p.color);
                }
            }
            std::printf("%-12s %+3d | %s | %s\n", l.name.c_str(), stops,
                        cell(without, false).c_str(), cell(with, !usable).c_str());
        }
    std::printf("all scenes       | %s | %s\n", cell(allWithout, false).c_str(),
                cell(allWith, false).c_str());
    return 0;
}

int sceneCommand(const std::map<std::string, std::string>& args) {
    SceneOptions o;
    auto it = args.find("out");
    if (it == args.end()) return usage();
    const std::string out = it->second;
    bool readable = sceneArguments(args, o);
    for (const auto& [k, v] : args)
        if (k == "size")
            readable = readable && std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) == 2;
        else if (k == "seed") o.seed = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
    if (!readable) return usage();
    if (o.width < 16 || o.height < 16 || o.width > 4096 || o.height > 4096) return usage();
    const Scene scene = render(o);
    const std::vector<uint8_t> bytes = encode(scene, o);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file || bytes.empty()) {
        std::fprintf(stderr, "veluna-testscene: cannot write %s\n", out.c_str());
        return 1;
    }
    it = args.find("patches");
    if (it != args.end()) {
        nlohmann::json list = nlohmann::json::array();
        auto box = [](const Rect& r) {
            return nlohmann::json::array({r.x, r.y, r.width, r.height});
        };
        for (const Patch& p : scene.patches)
            list.push_back({{"name", p.name}, {"color", p.color}, {"box", box(p.box)}});
        nlohmann::json doc = {{"light", o.light},
                              {"exposure", o.exposureStops},
                              {"card", box(scene.card)},
                              {"patches", list}};
        std::ofstream(it->second) << doc.dump(1) << "\n";
    }
    return 0;
}

int patchesCommand(const std::map<std::string, std::string>& args) {
    SceneOptions o;
    if (!sceneArguments(args, o)) return usage();
    ColorUtils::Adaptation adaptation = ColorUtils::ADAPTATION;
    if (args.contains("adaptation") && !adaptationArgument(args.at("adaptation"), adaptation))
        return usage();
    o.seed = uint32_t(7 + std::lround(o.exposureStops));
    const Scene scene = render(o);
    auto decoded = ImageCodec::decode(encode(scene, o));
    if (!decoded) return 1;
    const BitmapData& picture = **decoded;
    const uint32_t white = ColorUtils::DEFAULT_REFERENCE_WHITE;
    const ColorUtils::BoxLight card =
        readBox(picture, picture.width() / 2.0, picture.height() / 2.0);
    const bool usable =
        ColorUtils::checkReference(card, white) == ColorUtils::ReferenceCheck::Usable;
    std::printf("card %06X (%s)\n", card.average, usable ? "usable" : "refused");
    std::printf("%-12s  truth    box  clip%%  corrected | without  with | out of range\n", "patch");
    std::vector<double> without, with;
    for (const Patch& p : scene.patches) {
        const ColorUtils::BoxLight b =
            readBox(picture, p.box.x + p.box.width / 2, p.box.y + p.box.height / 2);
        const uint32_t corrected =
            usable ? ColorUtils::correctByReference(b.average, card.average, white, adaptation)
                   : b.average;
        std::string range;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = corrected >> (16 - 8 * c) & 0xFF;
            if (usable && (v == 0 || v == 255)) range += "RGB"[c];
        }
        const double e0 = deltaE(b.average, p.color), e1 = deltaE(corrected, p.color);
        if (!b.clipped()) {
            without.push_back(e0);
            with.push_back(e1);
        }
        std::printf("%-12s %06X %06X %5.1f %s%06X | %6.1f %5.1f | %s\n", p.name.c_str(), p.color,
                    b.average, 100 * b.clippedShare, b.clipped() ? "clip " : "     ", corrected, e0,
                    e1, range.c_str());
    }
    std::printf("unclipped patches: median %.2f p90 %.2f without, %.2f %.2f with\n",
                quantile(without, 0.5), quantile(without, 0.9), quantile(with, 0.5),
                quantile(with, 0.9));
    return 0;
}

// The table of ColorUtils::LOCUS, written as its source: each Planckian temperature with the
// chromaticity of its white and its matrix to daylight.
int matricesCommand() {
    for (double kelvin : {2500.0, 3000.0, 3500.0, 4000.0, 4500.0, 5000.0, 5500.0, 6000.0}) {
        const spectral::Vec3 w = spectral::whiteOf(spectral::planck(kelvin));
        const auto m = spectral::planckToDaylight(kelvin);
        std::printf("{%.0f, {%.6f, 1, %.6f},\n {{{%.6f, %.6f, %.6f},\n   {%.6f, %.6f, %.6f},\n"
                    "   {%.6f, %.6f, %.6f}}}},\n",
                    kelvin, w[0], w[2], m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
                    m[2][0], m[2][1], m[2][2]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) try {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::map<std::string, std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) return usage();
        args[a.substr(2)] = argv[++i];
    }
    if (command == "scene") return sceneCommand(args);
    if (command == "figures") return figures(args);
    if (command == "patches") return patchesCommand(args);
    if (command == "matrices") return matricesCommand();
    return usage();
} catch (const std::exception& e) {
    std::fprintf(stderr, "veluna-testscene: %s\n", e.what());
    return 1;
}
