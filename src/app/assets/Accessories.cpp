/*
 * Makes accessories by slot name, and turns the project's accessory list into asset entries of the
 * Model. wearDeploymentAssets runs the second task: readAssetDeployment parses and checks the
 * file, then wearAssets passes the worn products to applyAssetProduct. A bad row becomes a problem
 * text and leaves the other rows in use, while a file that cannot be parsed yields an error and
 * nothing is worn.
 */
#include "app/assets/Accessories.h"

#include <cmath>
#include <filesystem>

#include <pugixml.hpp>

#include "app/assets/Earring.h"
#include "app/assets/Glasses.h"
#include "app/assets/Hair.h"
#include "app/assets/Headwear.h"
#include "app/assets/Neckwear.h"
#include "app/model/Model.h"

namespace veluna {

// The factory holds the Model by reference, so the Model must outlive it. The view scale is copied
// and goes to Earring alone.
Photo::AccessoryFactory accessoryFactory(Model& model, double viewScaleX) {
    return [&model, viewScaleX](const std::string& slot) -> std::shared_ptr<Accessory> {
        std::shared_ptr<Accessory> a;
        if (slot == "hair") a = make<Hair>(model);
        else if (slot == "headwear") a = make<Headwear>(model);
        else if (slot == "glasses") a = make<Glasses>(model);
        else if (slot == "neckwear") a = make<Neckwear>(model);
        else if (slot == "earring") a = make<Earring>(model, viewScaleX);
        if (a) a->name = slot;
        return a;
    };
}

namespace {

// A file part that stays inside the project folder: relative, without "..".
bool confinedFile(const std::string& file) {
    if (file.empty() || file[0] == '/' || file[0] == '\\') return false;
    // Whole parts are compared, so "art/../x.svg" is refused while "art/a..b.svg" passes.
    for (const auto& part : std::filesystem::path(file))
        if (part == "..") return false;
    return true;
}

// Attribute text such as "nan" or "inf" can parse as a number, so the placement values need this
// test.
bool finite(double v) { return std::isfinite(v); }

} // namespace

Expected<AssetDeployment> readAssetDeployment(const std::string& path) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_file(path.c_str());
    if (!r) return Unexpected(path + ": " + r.description());
    pugi::xml_node root = doc.child("assets");
    if (!root) return Unexpected(path + ": no <assets> element");
    AssetDeployment d;
    for (pugi::xml_node el : root.children("product")) {
        AssetProduct p;
        p.kind = el.attribute("kind").as_string();
        // A missing id reads as -1, which the checks below report as having no product view id.
        p.id = el.attribute("id").as_int(-1);
        p.file = el.attribute("file").as_string();
        p.ox = el.attribute("ox").as_double(0);
        p.oy = el.attribute("oy").as_double(0);
        p.sx = el.attribute("sx").as_double(1);
        p.sy = el.attribute("sy").as_double(1);
        p.n = el.attribute("n").as_int(1);
        const std::string label = "product " + std::to_string(p.id) + " (" + p.kind + ")";
        // The first test that fails decides the message, so a row adds at most one problem. The
        // kind comes first because applyAssetProduct uses it as the key of the entry.
        if (!findProduct(ProductKind::Accessory, p.kind))
            d.problems.push_back(label + ": unknown kind");
        else if (p.id < 0) d.problems.push_back(label + ": no product view id");
        else if (!confinedFile(p.file))
            d.problems.push_back(label + ": file \"" + p.file + "\" leaves the project folder");
        else if (!finite(p.ox) || !finite(p.oy) || !finite(p.sx) || !finite(p.sy))
            d.problems.push_back(label + ": placement numbers must be finite");
        else d.products.push_back(p);
    }
    std::string wear = root.attribute("wear").as_string();
    size_t start = 0;
    // Splits at commas: "3501,x" wears 3501 and reports "x". An empty item between two commas is
    // reported too, but a trailing comma ends the loop without a problem.
    while (start < wear.size()) {
        size_t comma = wear.find(',', start);
        std::string id = wear.substr(start, comma == std::string::npos ? comma : comma - start);
        char* end = nullptr;
        long v = std::strtol(id.c_str(), &end, 10);
        // The number must use up the whole item, so "41a" is a problem rather than 41.
        if (!id.empty() && !*end && v >= 0) d.wear.push_back(int(v));
        else d.problems.push_back("wear: \"" + id + "\" is not a product view id");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return d;
}

void applyAssetProduct(Model& model, const AssetProduct& p) {
    Value entry = Value::list({Value(p.file), Value(p.id), Value(p.ox), Value(p.oy), Value(p.sx),
                               Value(p.sy), Value(p.n)});
    model.assetValues.set(p.kind, entry);
}

// Products are applied in the order of the wear list. Entries are keyed by kind, so when two worn
// products share a kind, the later one holds the entry.
void wearAssets(Model& model, const AssetDeployment& d) {
    for (int id : d.wear)
        for (const AssetProduct& p : d.products)
            if (p.id == id) applyAssetProduct(model, p);
}

} // namespace veluna

namespace veluna {

std::vector<std::string> wearDeploymentAssets(Model& model, const std::string& configDir) {
    const std::string path = configDir + "/" + model.project + "/xml/assets.xml";
    std::error_code ec;
    // The error code form does not throw; a path that cannot be examined counts as no file.
    if (model.project.empty() || !std::filesystem::exists(path, ec)) return {};
    Expected<AssetDeployment> list = readAssetDeployment(path);
    if (!list) return {list.error()};
    wearAssets(model, *list);
    return list->problems;
}

} // namespace veluna
