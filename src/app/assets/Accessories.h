#pragma once
// Making the accessories for the compositor's `classes` slots, and filling their asset entries
// from the deployment's accessory list (xml/assets.xml of the project):
//
//   <assets wear="3501,4101">
//     <product kind="glasses" id="3501" file="art/assets/glasses.svg"
//              ox="0" oy="0" sx="1" sy="1" n="16"/>
//   </assets>
//
// `kind` is an asset entry key ("hair", "glasses", "neckwear", "earrings", "headwear"), `file` is
// relative to the project folder, `wear` names the product view ids worn from the start.

#include <string>
#include <vector>

#include "app/photo/Photo.h"
#include "platform/core/Expected.h"

namespace veluna {

class Model;

// Makes Hair, Headwear, Glasses, Neckwear and Earring for their slots; null for any other name.
Photo::AccessoryFactory accessoryFactory(Model& model, double viewScaleX = 1.0);

struct AssetProduct {
    std::string kind;
    int id = -1;
    std::string file;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    int n = 1;
};

struct AssetDeployment {
    std::vector<AssetProduct> products;
    std::vector<int> wear;
    // Products that were left out, each with the reason.
    std::vector<std::string> problems;
};

// Reads an accessory list; an error when the file cannot be read or parsed. Rows with an unknown
// kind, a missing id, or a file that leaves the project folder are skipped and reported.
Expected<AssetDeployment> readAssetDeployment(const std::string& path);
// Writes the asset entry [file, id, ox, oy, sx, sy, n] of one product into the Model.
void applyAssetProduct(Model& model, const AssetProduct& product);
// Puts on every worn product of the list (ids without a product are skipped).
void wearAssets(Model& model, const AssetDeployment& deployment);
// At the start of the try-on: wears the products of <configDir>/<project>/xml/assets.xml. A
// project without that file wears nothing; the problems of a broken one are returned.
std::vector<std::string> wearDeploymentAssets(Model& model, const std::string& configDir);

} // namespace veluna
