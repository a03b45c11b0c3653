#include "platform/face/FaceMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <vector>

#include "platform/face/FaceTracker.h"
#include "platform/face/LandmarkRemap.h"
#include "platform/face/MeshLandmarks.h"
#include "platform/face/Network.h"
#include "platform/face/NetworkFile.h"
#include "platform/face/ShortRangeDetector.h"
#include "support/TempDir.h"
#include "support/TrackerFrames.h"

namespace veluna {
namespace {

constexpr double FRAME_MS = 1000.0 / 30.0;

std::string meshFile(const char* name) {
    return std::string(FaceMesh::defaultFolder()) + "/" + name;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class FaceMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(meshFile(FaceMesh::MESH_FILE))) {
            GTEST_SKIP() << "needs the face mesh models (scripts/fetch-face-mesh)";
        }
    }
};

// Both model files the tracker may use are read and planned; the mesh's outputs are the 468
// points and the score.
TEST_F(FaceMeshTest, BuildsTheShippedNetworks) {
    for (const char* name : {FaceMesh::MESH_FILE, "face_detection_short_range.tflite"}) {
        SCOPED_TRACE(name);
        auto net = Network::load(meshFile(name));
        ASSERT_TRUE(net) << net.error();
        EXPECT_TRUE((*net)->run());
    }
    auto mesh = FaceMesh::load(FaceMesh::defaultFolder());
    ASSERT_TRUE(mesh) << mesh.error();
    EXPECT_EQ((*mesh)->inputSize(), 192);
}

// The int32 vector of a tensor shape as it lies in the file: its length, then its values.
std::vector<uint8_t> shapeBytes(std::initializer_list<int32_t> dims) {
    std::vector<uint8_t> b(4 * (dims.size() + 1));
    const auto n = int32_t(dims.size());
    std::memcpy(b.data(), &n, 4);
    int k = 1;
    for (const int32_t d : dims) std::memcpy(b.data() + 4 * k++, &d, 4);
    return b;
}

TEST_F(FaceMeshTest, ReaderRefusesTruncatedAndAlteredFiles) {
    const std::vector<uint8_t> good = bytesOf(meshFile(FaceMesh::MESH_FILE));
    ASSERT_GT(good.size(), 100000u);
    ASSERT_TRUE(NetworkFile::parse(good));

    // Cut short anywhere: the flatbuffer's offsets then point past the end.
    for (const size_t keep : {size_t(0), size_t(7), size_t(64), good.size() / 2, good.size() - 4}) {
        SCOPED_TRACE(keep);
        const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(keep));
        EXPECT_FALSE(NetworkFile::parse(cut));
    }

    // The root offset sent past the end.
    std::vector<uint8_t> rootless = good;
    const uint32_t far = uint32_t(good.size() + 16);
    std::memcpy(rootless.data(), &far, 4);
    EXPECT_FALSE(NetworkFile::parse(rootless));

    // The input's shape altered: the file still parses but the network no longer fits together
    // (the first convolution's output or weights disagree), which the build refuses.
    const std::vector<uint8_t> input = shapeBytes({1, 192, 192, 3});
    const auto at = std::search(good.begin(), good.end(), input.begin(), input.end());
    ASSERT_NE(at, good.end());
    const size_t offset = size_t(at - good.begin());
    struct Alteration {
        const char* what;
        int index; // which int32 of the shape vector
        int32_t value;
    };
    for (const Alteration& a : {Alteration{"height", 2, 100}, Alteration{"channels", 4, 4},
                                Alteration{"negative", 3, -192}, Alteration{"huge", 3, 1 << 30}}) {
        SCOPED_TRACE(a.what);
        std::vector<uint8_t> altered = good;
        std::memcpy(altered.data() + offset + 4 * size_t(a.index), &a.value, 4);
        auto file = NetworkFile::parse(altered);
        if (file) {
            EXPECT_FALSE(Network::build(*file));
        }
    }

    // Scattered damage never crashes the reader or the build: each file is refused or builds.
    for (size_t i = 0; i < 64; ++i) {
        std::vector<uint8_t> damaged = good;
        const size_t where = good.size() - 1 - (i * 7919) % std::min<size_t>(good.size(), 60000);
        damaged[where] ^= 0x5a;
        if (auto file = NetworkFile::parse(damaged)) (void)Network::build(*file);
    }
}

TEST(MeshLandmarks, TableCoversEveryPointWithBlendsInsideTheMesh) {
    // Every point blends vertices of the mesh, weights none negative and summing to one, and no
    // two points take the same blend.
    std::set<std::vector<std::pair<int, double>>> seen;
    for (const MeshBlend& b : meshIbugBlends()) {
        double sum = 0;
        std::vector<std::pair<int, double>> used;
        for (const MeshBlendPart& part : b) {
            EXPECT_GE(part.vertex, 0);
            EXPECT_LT(part.vertex, MESH_POINTS);
            EXPECT_GE(part.weight, 0.0);
            sum += part.weight;
            if (part.weight > 0) used.emplace_back(part.vertex, part.weight);
        }
        EXPECT_NEAR(sum, 1.0, 1e-3);
        seen.insert(used);
    }
    EXPECT_EQ(seen.size(), size_t(LANDMARK_COUNT));
    // Every table point is filled from them: a mesh with distinct vertices gives a table of
    // distinct, finite points; a mesh moved and scaled moves and scales its points the same way.
    Mesh468 mesh, moved;
    for (int i = 0; i < MESH_POINTS; ++i) {
        mesh[size_t(i)] = {double(i % 23), double(i / 23), 0.0};
        moved[size_t(i)] = {2.0 * (i % 23) + 10.0, 2.0 * (i / 23) - 5.0, 0.0};
    }
    const Shape68 table = remapIbugToLandmarks(meshToIbug(mesh));
    for (const PointF& p : table) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    const Shape68 a = meshToIbug(mesh), b = meshToIbug(moved);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].x, 2.0 * a[i].x + 10.0, 1e-9);
        EXPECT_NEAR(b[i].y, 2.0 * a[i].y - 5.0, 1e-9);
    }
}

// The mesh tracker on the portrait puts the app's landmark table where the 68-point tracker does.
TEST_F(FaceMeshTest, MeshTableLandsOnThePredictorsFit) {
    if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH) ||
        !std::filesystem::exists(test::ASTRONAUT)) {
        GTEST_SKIP() << "needs libdlib-data and python3-skimage";
    }
    for (const auto& [w, h] : {std::pair{360, 640}, std::pair{480, 640}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const cv::Mat frame = test::loadFrame(test::ASTRONAUT, w, h);
        FaceTracker mesh(LandmarkBackend::Mesh, "");
        FaceTracker dlib;
        ASSERT_EQ(mesh.backend(), LandmarkBackend::Mesh) << mesh.error();
        double t = 0;
        for (int i = 0; i < 8; ++i, t += FRAME_MS) {
            mesh.update(test::imageOf(frame), t);
            dlib.update(test::imageOf(frame), t);
        }
        ASSERT_EQ(mesh.state(), TrackerState::Tracking);
        ASSERT_EQ(dlib.state(), TrackerState::Tracking);
        const Shape68& a = mesh.landmarks();
        const Shape68& b = dlib.landmarks();
        const double eyes = std::hypot(b[32].x - b[27].x, b[32].y - b[27].y);
        double sum = 0, worst = 0;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            const double d = std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
            sum += d;
            worst = std::max(worst, d);
        }
        // A few pixels on a face ~60 pixels between the eye corners; the jaw differs most.
        EXPECT_LT(sum / LANDMARK_COUNT / eyes, 0.05);
        EXPECT_LT(worst / eyes, 0.13);
        // The head rotation agrees to a few degrees.
        EXPECT_NEAR(mesh.rotation().y, dlib.rotation().y, 0.1);
        EXPECT_NEAR(mesh.rotation().z, dlib.rotation().z, 0.05);
    }
}

// A mesh folder that is missing, or whose model is damaged, is named in the error and the tracker
// runs on the 68-point predictor.
TEST_F(FaceMeshTest, MissingOrDamagedMeshFallsBackToThePredictor) {
    if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH)) {
        GTEST_SKIP() << "needs libdlib-data";
    }
    test::TempDir dir;
    std::vector<uint8_t> damaged = bytesOf(meshFile(FaceMesh::MESH_FILE));
    damaged.resize(damaged.size() / 3);
    const std::string broken = dir.file("broken");
    std::filesystem::create_directories(broken);
    writeBytes(broken + "/" + FaceMesh::MESH_FILE, damaged);
    // The mesh whole, its detector missing.
    const std::string halfway = dir.file("halfway");
    std::filesystem::create_directories(halfway);
    std::filesystem::copy_file(meshFile(FaceMesh::MESH_FILE), halfway + "/" + FaceMesh::MESH_FILE);
    for (const std::string& folder : {dir.file("absent"), broken, halfway}) {
        SCOPED_TRACE(folder);
        FaceTracker t(LandmarkBackend::Mesh, folder);
        EXPECT_TRUE(t.ready());
        EXPECT_EQ(t.backend(), LandmarkBackend::Dlib68);
        EXPECT_NE(t.error().find(folder), std::string::npos) << t.error();
        EXPECT_NE(t.error().find("68-point"), std::string::npos) << t.error();
    }
}

// A box over the mouth, as a hand would cover it: each backend keeps the mouth where it was (or
// drops the face); it never draws the mouth on the cover.
TEST_F(FaceMeshTest, CoveredMouthIsHeldNotMovedOntoTheCover) {
    if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH) ||
        !std::filesystem::exists(test::ASTRONAUT)) {
        GTEST_SKIP() << "needs libdlib-data and python3-skimage";
    }
    const cv::Mat frame = test::loadFrame(test::ASTRONAUT, 360, 640);
    for (const LandmarkBackend backend : {LandmarkBackend::Mesh, LandmarkBackend::Dlib68}) {
        SCOPED_TRACE(landmarkBackendName(backend));
        FaceTracker t(backend,
                      backend == LandmarkBackend::Mesh ? "" : FaceModels::DEFAULT_PREDICTOR_PATH);
        ASSERT_EQ(t.backend(), backend) << t.error();
        double ms = 0;
        for (int i = 0; i < 8; ++i, ms += FRAME_MS) t.update(test::imageOf(frame), ms);
        ASSERT_EQ(t.state(), TrackerState::Tracking);
        const Shape68 before = t.ibugLandmarks();
        EXPECT_FALSE(t.mouthHeld());
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 48; i < LANDMARK_COUNT; ++i) {
            x0 = std::min(x0, before[i].x), y0 = std::min(y0, before[i].y);
            x1 = std::max(x1, before[i].x), y1 = std::max(y1, before[i].y);
        }
        const double eyes = std::hypot(before[45].x - before[36].x, before[45].y - before[36].y);
        cv::Mat covered = frame.clone();
        cv::rectangle(covered, cv::Point(int(x0 - eyes / 4), int(y0 - eyes / 4)),
                      cv::Point(int(x1 + eyes / 4), int(y1 + eyes / 4)),
                      cv::Scalar(120, 150, 200, 255), cv::FILLED);
        int reportedHeld = 0;
        for (int i = 0; i < 20; ++i, ms += FRAME_MS) {
            const TrackerState s = t.update(test::imageOf(covered), ms);
            if (s != TrackerState::Tracking && s != TrackerState::TrackingStart) {
                EXPECT_FALSE(t.mouthHeld());
                continue;
            }
            reportedHeld += t.mouthHeld();
            double worst = 0;
            for (int k = 48; k < LANDMARK_COUNT; ++k) {
                worst = std::max(worst, std::hypot(t.ibugLandmarks()[k].x - before[k].x,
                                                   t.ibugLandmarks()[k].y - before[k].y));
            }
            EXPECT_LT(worst, 0.1 * eyes) << "frame " << i;
        }
        EXPECT_GT(t.counters().heldMouths, 0);
        // The tracker says so, and the lips are drawn again once the mouth shows.
        EXPECT_GT(reportedHeld, 10);
        for (int i = 0; i < 10; ++i, ms += FRAME_MS) t.update(test::imageOf(frame), ms);
        EXPECT_EQ(t.state(), TrackerState::Tracking);
        EXPECT_FALSE(t.mouthHeld());
    }
}

// The mesh's detector finds the portrait's face where the HOG detector does, turned as it is,
// and nothing in a frame without a face.
TEST_F(FaceMeshTest, ShortRangeDetectorFindsThePortraitOnly) {
    if (!std::filesystem::exists(test::ASTRONAUT)) GTEST_SKIP() << "needs python3-skimage";
    auto d = ShortRangeDetector::load(FaceMesh::defaultFolder());
    ASSERT_TRUE(d) << d.error();
    const cv::Mat frame = test::loadFrame(test::ASTRONAUT, 360, 640);
    // The face as the HOG detector boxes it in this frame (the tracker's own test frame).
    const RectF hog{92.5, 103.8, 108.8, 108.8};
    for (const RectF& where : {RectF{0, 0, 360, 360}, RectF{-140, 0, 640, 640}}) {
        SCOPED_TRACE(where.width);
        const auto& hits = (*d)->detect(test::imageOf(frame), where);
        ASSERT_EQ(hits.size(), 1u);
        const auto& h = hits[0];
        EXPECT_GT(h.score, 0.8);
        EXPECT_NEAR(h.box.x + h.box.width / 2, hog.x + hog.width / 2, 10.0);
        EXPECT_NEAR(h.box.y + h.box.height / 2, hog.y + hog.height / 2, 10.0);
        EXPECT_NEAR(h.box.width, hog.width, 0.25 * hog.width);
        // The eyes: the one at smaller x first, their line within about ten degrees of the face's
        // (it only turns the mesh's first crop, which the mesh then sets itself).
        EXPECT_LT(h.keys[0].x, h.keys[1].x);
        EXPECT_LT(std::fabs(std::atan2(h.keys[1].y - h.keys[0].y, h.keys[1].x - h.keys[0].x)), 0.2);
    }
    cv::Mat blurred;
    cv::GaussianBlur(frame, blurred, cv::Size(0, 0), 12);
    EXPECT_TRUE((*d)->detect(test::imageOf(blurred), RectF{0, 0, 360, 360}).empty());
}

// The mesh's head rotation, from its own depth, reads the frontal portrait as the 68-point path
// does (the accessories are placed by it), and a mirrored face as turned and rolled the other way.
// (On the annotated example faces its turn has the 68-point path's sign on every face turned past
// 10 degrees; veluna_tracker_eval --annotated ... --landmark-model both.)
TEST_F(FaceMeshTest, MeshHeadRotationAgreesWithThePredictorsWhereTheAccessoriesAreSet) {
    if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH) ||
        !std::filesystem::exists(test::ASTRONAUT)) {
        GTEST_SKIP() << "needs libdlib-data and python3-skimage";
    }
    constexpr double DEG = std::numbers::pi / 180;
    for (const auto& [w, h] : {std::pair{360, 640}, std::pair{480, 640}}) {
        HeadRotation seen[2];
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                         (mirrored ? " mirrored" : ""));
            cv::Mat frame = test::loadFrame(test::ASTRONAUT, w, h);
            if (mirrored) {
                cv::Mat flipped;
                cv::flip(frame, flipped, 1);
                frame = flipped;
            }
            FaceTracker mesh(LandmarkBackend::Mesh, "");
            FaceTracker dlib;
            ASSERT_EQ(mesh.backend(), LandmarkBackend::Mesh) << mesh.error();
            double t = 0;
            for (int i = 0; i < 10; ++i, t += FRAME_MS) {
                mesh.update(test::imageOf(frame), t);
                dlib.update(test::imageOf(frame), t);
            }
            ASSERT_EQ(mesh.state(), TrackerState::Tracking);
            ASSERT_EQ(dlib.state(), TrackerState::Tracking);
            const HeadRotation m = mesh.rotation(), d = dlib.rotation();
            // The mesh's rotation is its own, not the generic face's fit.
            HeadRotation own;
            ASSERT_TRUE(estimateMeshHeadRotation(*mesh.mesh(), own));
            EXPECT_NEAR(m.x, own.x, 0.5 * DEG);
            EXPECT_NEAR(m.y, own.y, 0.5 * DEG);
            EXPECT_NEAR(m.x, d.x, 3 * DEG);
            EXPECT_NEAR(m.y, d.y, 7 * DEG);
            EXPECT_NEAR(m.z, d.z, 2 * DEG);
            seen[mirrored] = m;
        }
        // A mirrored face turns and rolls the other way, and looks up or down the same.
        EXPECT_NEAR(seen[1].y, -seen[0].y, 2 * DEG);
        EXPECT_NEAR(seen[1].z, -seen[0].z, 2 * DEG);
        EXPECT_NEAR(seen[1].x, seen[0].x, 2 * DEG);
    }
    // Degenerate points are refused, not turned into angles.
    Mesh468 flat{};
    HeadRotation out{1, 2, 3};
    EXPECT_FALSE(estimateMeshHeadRotation(flat, out));
    EXPECT_EQ(out.x, 1);
}

} // namespace
} // namespace veluna
