#pragma once
// A network from a model file (NetworkFile.h), ready to run on the CPU operator library.
//
// Built once: half-precision constants are turned into float32 at build time (the runtime then
// reads float weights only), every operator's output shape is checked against the shape the file
// declares, and the runtime is planned with its buffers fixed, so a run allocates nothing. Inputs
// and outputs are float32 in the file's layout (NHWC). Runs on the calling thread; one network
// serves one caller at a time.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/face/NetworkFile.h"

namespace veluna {

class Network {
public:
    static Expected<std::unique_ptr<Network>> build(const std::shared_ptr<const NetworkFile>& file);
    // Reads, checks and builds the model at `path`.
    static Expected<std::unique_ptr<Network>> load(const std::string& path);
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
    ~Network();

    // The first input's buffer and shape.
    float* input() { return _input.data(); }
    const std::vector<int>& inputShape() const { return _inputShape; }
    // The file's outputs, in its order.
    size_t outputCount() const { return _outputs.size(); }
    const std::vector<float>& output(size_t i) const { return _outputs[i]; }

    // Runs the network on what `input()` holds; false when the runtime reports a failure.
    bool run();

private:
    Network() = default;
    struct Runtime;
    // An output joined from parts after a run (the operator library has no concatenation):
    // `outer` blocks, each taking `inner[k]` values from part `parts[k]` in turn.
    struct Gather {
        size_t output = 0;
        size_t outer = 1;
        std::vector<size_t> parts;
        std::vector<size_t> inner;
    };

    std::shared_ptr<const NetworkFile> _file;
    std::vector<std::vector<float>> _constants; // float32 copies of the weights the runtime reads
    std::vector<float> _input;
    std::vector<int> _inputShape;
    std::vector<std::vector<float>> _outputs;
    std::vector<std::vector<float>> _parts;
    std::vector<Gather> _gathers;
    std::unique_ptr<Runtime> _runtime;
};

} // namespace veluna
