#pragma once
// A headless device with a Model on fresh stores and a Controller on the packaged configuration,
// for the featured landing and the menu lists; web requests are answered by the test, and every
// tracking report is recorded.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controller/Controller.h"
#include "app/featured/FeaturedReplies.h"
#include "app/model/Model.h"
#include "app/utils/Requests.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Loader.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"

namespace veluna::test {

class FeaturedFixture : public ::testing::Test {
protected:
    void boot(const std::string& device) {
        backend.reset();
        controller.reset();
        model.reset();
        DeviceProfile p = *DeviceProfile::find(device);
        backend = std::make_unique<HeadlessBackend>(p);
        Loader::packageRoot = VELUNA_SOURCE_DIR "/configs";
        if (!stores) stores = std::make_unique<StoreDatabase>(data.path());
        model = std::make_unique<Model>(stores.get());
        model->project = "Veluna";
        model->screenRect = Rect{0, 0, double(p.width), double(p.height)};
        model->uiFeaturedBG = 0xFFFFFF;
        model->uiFeaturedBorder = 0xCCCCCC;
        model->uiFeaturedDots = 0xEC1F92;
        model->setTrackHandler(
            [this](const std::string& page, const std::string&, const std::string& action,
                   const std::array<std::string, 6>&) { reports.push_back(page + "/" + action); });
        controller = std::make_unique<Controller>(*model, VELUNA_SOURCE_DIR "/configs");
        controller->setDevice();
        // Pictures: a plain picture for every address listed in `pictures`, a failure otherwise.
        Loader::fetcher = [this](const std::string& url, Loader::FetchReply reply) {
            fetched.push_back(url);
            auto it = pictures.find(url);
            backend->loop().post([it, end = pictures.end(), reply] {
                if (it == end) {
                    reply(Unexpected("not found"));
                    return;
                }
                BitmapData bmp(it->second.first, it->second.second, Transparency::Opaque,
                               0xFF81202C);
                reply(ImageCodec::encodePng(bmp));
            });
        };
    }

    void TearDown() override {
        Loader::fetcher = nullptr;
        backend.reset();
        controller.reset();
        model.reset();
    }

    // Requests that wait for the test's answer.
    Requests requests() {
        Requests::Transport r;
        r.featuredPanels = [this](const std::string& collection, Requests::TextReply done) {
            asked.push_back(collection);
            pendingPanels = std::move(done);
        };
        r.featuredCollections = [this](Requests::TextReply done) {
            asked.push_back("(collections)");
            pendingCollections = std::move(done);
        };
        return Requests(std::move(r));
    }

    Stage& stage() { return backend->screen().stage(); }
    void run(double ms) { backend->loop().runFor(ms); }
    double frame() const { return 1000.0 / 30.0; }
    void tap(const Node& n) {
        Rect b = n.getBounds(nullptr);
        backend->runner().tapAt(b.x + b.width / 2, b.y + b.height / 2);
    }

    TempDir data;
    std::unique_ptr<StoreDatabase> stores;
    std::unique_ptr<HeadlessBackend> backend;
    std::unique_ptr<Model> model;
    std::unique_ptr<Controller> controller;
    std::vector<std::string> reports;
    std::vector<std::string> asked;
    std::vector<std::string> fetched;
    std::map<std::string, std::pair<int, int>> pictures;
    Requests::TextReply pendingPanels;
    Requests::TextReply pendingCollections;
};

} // namespace veluna::test
