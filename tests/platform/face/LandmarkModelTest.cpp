#include "platform/face/LandmarkModel.h"

#include <gtest/gtest.h>

#include <dlib/image_processing.h>
#include <dlib/opencv/cv_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/face/FaceModels.h"
#include "support/TrackerFrames.h"

namespace veluna {
namespace {

class LandmarkModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH)) return;
        std::ifstream in(FaceModels::DEFAULT_PREDICTOR_PATH, std::ios::binary);
        auto read = LandmarkModel::read(in);
        ASSERT_TRUE(read) << read.error();
        model = std::move(*read).release();
        library = new dlib::shape_predictor();
        dlib::deserialize(FaceModels::DEFAULT_PREDICTOR_PATH) >> *library;
    }
    static void TearDownTestSuite() {
        delete model;
        delete library;
        model = nullptr;
        library = nullptr;
    }
    void SetUp() override {
        if (!model || !std::filesystem::exists(test::ASTRONAUT)) {
            GTEST_SKIP() << "needs libdlib-data and python3-skimage";
        }
        cv::cvtColor(test::loadFrame(test::ASTRONAUT, 480, 640), grey, cv::COLOR_BGRA2GRAY);
    }
    GreyView view() const { return {grey.data, grey.cols, grey.rows, int(grey.step)}; }

    static LandmarkModel* model;
    static dlib::shape_predictor* library;
    cv::Mat grey;
};

LandmarkModel* LandmarkModelTest::model = nullptr;
dlib::shape_predictor* LandmarkModelTest::library = nullptr;

// The same trained model gives the same points as the library's own evaluation of it, which
// rounds them to whole pixels: on the face, off it, and with the box partly outside the picture
// (pixels there read as 0 in both).
TEST_F(LandmarkModelTest, FitsAsTheLibraryPredictorDoes) {
    struct Case {
        int left, top, side;
        const char* what;
    };
    const Case cases[] = {
        {144, 103, 110, "the detector's box"},  {150, 96, 104, "a box off by a few pixels"},
        {120, 80, 160, "a box far too large"},  {-40, 300, 150, "a box over the left edge"},
        {400, 560, 140, "a box over a corner"}, {20, 400, 90, "a box with no face"},
    };
    dlib::cv_image<unsigned char> img(grey);
    for (const Case& c : cases) {
        const dlib::rectangle box(c.left, c.top, c.left + c.side - 1, c.top + c.side - 1);
        const dlib::full_object_detection expected = (*library)(img, box);
        Shape68 got;
        model->fit(view(), {double(c.left), double(c.top), double(c.side), double(c.side)}, got,
                   LandmarkModel::Sampling::Nearest);
        double worst = 0, mean = 0;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            const double off = std::max(std::fabs(got[i].x - double(expected.part(i).x())),
                                        std::fabs(got[i].y - double(expected.part(i).y())));
            worst = std::max(worst, off);
            mean += off / LANDMARK_COUNT;
        }
        // Up to half a pixel of rounding, a quarter on average. The 16-bit leaves can tip a split
        // that sits on its threshold, which moves some points by up to a pixel more.
        EXPECT_LE(mean, 0.45) << c.what;
        EXPECT_LE(worst, 1.5) << c.what;
    }
}

// Points keep their sub-pixel part: a face moved by half a pixel (box and all) is fitted about
// half a pixel further, not zero or one; and leaving out the last stages gives a coarser fit near
// the full one.
TEST_F(LandmarkModelTest, SubPixelMotionAndFewerStages) {
    Shape68 a, b, coarse;
    model->fit(view(), {144, 103, 110, 110}, a);
    cv::Mat shifted;
    cv::warpAffine(grey, shifted, cv::Matx23d(1, 0, 0.5, 0, 1, 0), grey.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    model->fit({shifted.data, shifted.cols, shifted.rows, int(shifted.step)},
               {144.5, 103, 110, 110}, b);
    double moved = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i) moved += (b[i].x - a[i].x) / LANDMARK_COUNT;
    EXPECT_GT(moved, 0.3);
    EXPECT_LT(moved, 0.7);
    int fractional = 0;
    for (const PointF& p : a) fractional += std::fabs(p.x - std::round(p.x)) > 0.01;
    EXPECT_GT(fractional, LANDMARK_COUNT / 2);

    model->fit(view(), {144, 103, 110, 110}, coarse, LandmarkModel::Sampling::Bilinear,
               model->cascadeCount() - 3);
    double off = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        off = std::max(off, std::hypot(coarse[i].x - a[i].x, coarse[i].y - a[i].y));
    }
    EXPECT_GT(off, 0.0);
    EXPECT_LT(off, 5.0);
}

// Blended reads fit the face where the nearest-pixel reads do, and hold still better in sensor
// noise: the same face under 24 draws of noise (fixed seed) spreads its points less.
TEST_F(LandmarkModelTest, BlendedReadsFitAsWellAndJitterLess) {
    const RectF box{144, 103, 110, 110};
    Shape68 nearest, blended;
    model->fit(view(), box, nearest, LandmarkModel::Sampling::Nearest);
    model->fit(view(), box, blended, LandmarkModel::Sampling::Bilinear);
    double apart = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        apart += std::hypot(nearest[i].x - blended[i].x, nearest[i].y - blended[i].y);
    }
    EXPECT_LT(apart / LANDMARK_COUNT, 1.0);

    auto spread = [&](LandmarkModel::Sampling sampling) {
        cv::theRNG().state = 11;
        std::vector<Shape68> fits;
        for (int k = 0; k < 24; ++k) {
            cv::Mat noise(grey.size(), CV_16S), sum, noisy;
            cv::randn(noise, 0, 5);
            grey.convertTo(sum, CV_16S);
            sum += noise;
            sum.convertTo(noisy, CV_8U);
            fits.emplace_back();
            model->fit({noisy.data, noisy.cols, noisy.rows, int(noisy.step)}, box, fits.back(),
                       sampling);
        }
        double sq = 0;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            double mx = 0, my = 0;
            for (const Shape68& f : fits)
                mx += f[i].x / double(fits.size()), my += f[i].y / double(fits.size());
            for (const Shape68& f : fits) sq += std::pow(f[i].x - mx, 2) + std::pow(f[i].y - my, 2);
        }
        return std::sqrt(sq / double(fits.size() * LANDMARK_COUNT));
    };
    EXPECT_LT(spread(LandmarkModel::Sampling::Bilinear),
              0.8 * spread(LandmarkModel::Sampling::Nearest));
}

TEST_F(LandmarkModelTest, EmptyPictureAndDegenerateBoxesGiveFinitePoints) {
    const RectF boxes[] = {{144, 103, 110, 110}, {0, 0, 1, 1}, {-1e4, -1e4, 50, 50}};
    for (const GreyView& g : {GreyView{}, view()}) {
        for (const RectF& box : boxes) {
            Shape68 out;
            model->fit(g, box, out, LandmarkModel::Sampling::Bilinear);
            for (const PointF& p : out) {
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
}

// A predictor file is read from disk: one cut short, of another layout or of garbage is an error
// that says so, never a crash.
TEST(LandmarkModelFile, BrokenFilesAreErrors) {
    std::string whole;
    if (std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH)) {
        std::ifstream in(FaceModels::DEFAULT_PREDICTOR_PATH, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        whole = all.str();
    }
    std::string badVersion;
    {
        std::ostringstream out;
        dlib::serialize(2, out);
        badVersion = out.str() + whole.substr(std::min<size_t>(whole.size(), 1));
    }
    std::string fivePoints;
    {
        std::ostringstream out;
        dlib::serialize(1, out);
        dlib::matrix<float, 0, 1> shape(10);
        shape = 0.5f;
        dlib::serialize(shape, out);
        fivePoints = out.str();
    }
    struct Case {
        std::string bytes;
        const char* what;
    };
    std::vector<Case> cases = {
        {"", "empty"},
        {"not a model at all, just some text", "text"},
        {badVersion, "another version"},
        {fivePoints, "five points"},
    };
    if (!whole.empty()) {
        cases.push_back({whole.substr(0, 1000), "cut in the trees"});
        cases.push_back({whole.substr(0, whole.size() - 100), "cut in the feature tables"});
    }
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        const auto read = LandmarkModel::read(in);
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error().find("landmark model"), std::string::npos) << c.what;
    }
}

} // namespace
} // namespace veluna
