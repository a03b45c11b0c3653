// libFuzzer target: the readers of the packaged and deployment configuration (deployment.xml,
// ui.xml classes, amf.xml, settings values) on arbitrary text. Settings that were read must keep
// the rules the readers promise: server addresses that pass the address check, timeouts in range.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "app/controller/ConfigValues.h"
#include "app/utils/WebApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veluna;
    const std::string text(reinterpret_cast<const char*>(data), size);

    WebApi::Loaded loaded = WebApi::parseDeployment(text);
    const DeploymentSettings& s = loaded.settings;
    for (const std::string* url : {&s.catalogueURL, &s.catalogueURLDevelopment, &s.apiURL,
                                   &s.apiURLDevelopment, &s.metricsURL})
        if (!WebApi::checkServerURL(*url)) std::abort();
    if (s.connectTimeoutMs <= 0 || s.totalTimeoutMs <= 0) std::abort();

    pugi::xml_document doc;
    if (doc.load_buffer(text.data(), text.size())) {
        tryOnClasses(&doc);
        amfSettings(&doc);
        for (pugi::xml_node n : doc.document_element().children()) {
            const char* value = n.attribute("value").value();
            parseRealSetting(value);
            parseColorSetting(value);
        }
    }
    parseRealSetting(text);
    parseColorSetting(text);
    return 0;
}
