#include "platform/face/Network.h"

#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace veluna {

namespace {

using Op = NetworkFile::Op;
using Tensor = NetworkFile::Tensor;

// The values computed at run time, summed over the tensors, at most (the face models need under
// 3 million): a file cannot make the runtime plan buffers beyond this.
constexpr size_t MAX_COMPUTED_ELEMENTS = size_t(1) << 25;

Unexpected fail(const std::string& why) { return Unexpected("network: " + why); }

// The operator library is set up once per process.
bool libraryReady() {
    static const bool ready = xnn_initialize(nullptr) == xnn_status_success;
    return ready;
}

float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const int exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ff;
    float v;
    if (exponent == 0) {
        v = std::ldexp(float(mantissa), -24); // zero and subnormals
    } else if (exponent == 31) {
        v = mantissa ? std::numeric_limits<float>::quiet_NaN()
                     : std::numeric_limits<float>::infinity();
    } else {
        v = std::ldexp(float(mantissa | 0x400), exponent - 25);
    }
    return sign ? -v : v;
}

std::pair<float, float> rangeOf(NetworkFile::Activation a) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    switch (a) {
    case NetworkFile::Activation::Relu: return {0.0f, inf};
    case NetworkFile::Activation::ReluN1To1: return {-1.0f, 1.0f};
    case NetworkFile::Activation::Relu6: return {0.0f, 6.0f};
    case NetworkFile::Activation::None: break;
    }
    return {-inf, inf};
}

// Output length and the padding before and after along one axis, as the file's padding modes
// define them: SAME covers the input with ceil(in / stride) outputs, padding evenly (the extra
// one after); VALID pads nothing.
struct Axis {
    int out = 0;
    int before = 0;
    int after = 0;
};

Axis axisOf(int in, int kernel, int stride, int dilation, bool same) {
    const int extent = (kernel - 1) * dilation + 1;
    Axis a;
    if (same) {
        a.out = (in + stride - 1) / stride;
        const int total = std::max((a.out - 1) * stride + extent - in, 0);
        a.before = total / 2;
        a.after = total - a.before;
    } else {
        a.out = in >= extent ? (in - extent) / stride + 1 : 0;
    }
    return a;
}

} // namespace

struct Network::Runtime {
    xnn_subgraph_t subgraph = nullptr;
    xnn_runtime_t runtime = nullptr;
    ~Runtime() {
        if (runtime) xnn_delete_runtime(runtime);
        if (subgraph) xnn_delete_subgraph(subgraph);
    }
};

Network::~Network() = default;

Expected<std::unique_ptr<Network>> Network::load(const std::string& path) {
    auto file = NetworkFile::read(path);
    if (!file) return Unexpected(file.error());
    auto net = build(*file);
    if (!net) return Unexpected(net.error() + " (" + path + ")");
    return net;
}

Expected<std::unique_ptr<Network>> Network::build(const std::shared_ptr<const NetworkFile>& file) {
    if (!file) return fail("no model");
    if (!libraryReady()) return fail("the CPU operator library cannot run here");
    std::unique_ptr<Network> n(new Network());
    n->_file = file;
    n->_runtime = std::make_unique<Runtime>();
    const auto& tensors = file->tensors();
    const uint32_t count = uint32_t(tensors.size());
    if (xnn_create_subgraph(count, 0, &n->_runtime->subgraph) != xnn_status_success)
        return fail("cannot create a subgraph");
    xnn_subgraph_t g = n->_runtime->subgraph;

    // Which tensors are graph outputs, and which are joined into one by a concatenation.
    std::vector<bool> isOutput(count, false), isPart(count, false);
    for (const int o : file->outputs()) isOutput[size_t(o)] = true;
    // A result nothing reads gets no memory from the engine, which then stops the process.
    std::vector<bool> read(count, false);
    for (const int t : file->outputs()) read[size_t(t)] = true;
    for (const auto& op : file->operators())
        for (const int t : op.inputs)
            if (t >= 0) read[size_t(t)] = true;
    for (const auto& op : file->operators())
        for (const int t : op.outputs)
            if (!read[size_t(t)]) return fail("an operator whose result nothing reads");

    for (const auto& op : file->operators()) {
        if (op.op != Op::Concatenation) continue;
        if (op.outputs.size() != 1 || !isOutput[size_t(op.outputs[0])])
            return fail("a concatenation that does not make a graph output");
        for (const int i : op.inputs) {
            if (i < 0) return fail("concatenation of a missing input");
            isPart[size_t(i)] = true;
        }
    }
    if (file->inputs().size() != 1) return fail("not one input");
    const int inputTensor = file->inputs()[0];

    // Constants: float32 copies (half-precision ones converted here), also for the outputs of
    // dequantize operators on constants, which the runtime then never runs.
    std::vector<int> constant(count, -1); // index into n->_constants
    auto addConstant = [&](int t, const Tensor& x) {
        std::vector<float> v(x.elements());
        if (x.type == NetworkFile::Type::Float16) {
            for (size_t i = 0; i < v.size(); ++i) {
                uint16_t h;
                std::memcpy(&h, x.data + 2 * i, 2);
                v[i] = halfToFloat(h);
            }
        } else {
            std::memcpy(v.data(), x.data, v.size() * 4);
        }
        constant[size_t(t)] = int(n->_constants.size());
        n->_constants.push_back(std::move(v));
    };
    for (uint32_t t = 0; t < count; ++t) {
        const Tensor& x = tensors[t];
        if (x.data && x.type != NetworkFile::Type::Int32) addConstant(int(t), x);
    }
    for (const auto& op : file->operators()) {
        if (op.op != Op::Dequantize) continue;
        if (op.inputs.size() != 1 || op.outputs.size() != 1 || op.inputs[0] < 0 ||
            constant[size_t(op.inputs[0])] < 0)
            return fail("dequantize of a computed tensor");
        const Tensor& in = tensors[size_t(op.inputs[0])];
        const Tensor& out = tensors[size_t(op.outputs[0])];
        if (in.elements() != out.elements() || out.type != NetworkFile::Type::Float32)
            return fail("dequantize to another shape or type");
        constant[size_t(op.outputs[0])] = constant[size_t(op.inputs[0])];
    }

    size_t computed = 0;
    for (uint32_t t = 0; t < count; ++t)
        if (constant[t] < 0 && tensors[t].type == NetworkFile::Type::Float32)
            computed += tensors[t].elements();
    if (computed > MAX_COMPUTED_ELEMENTS) return fail("its computed tensors are too large");

    // The runtime's values, made on first use: constants with their data, the graph's input, its
    // outputs and the parts of joined outputs as external values (their id the tensor index).
    std::map<int, uint32_t> ids;
    std::set<uint32_t> externalIds; // every one must be handed memory at set-up
    bool ok = true;
    auto value = [&](int t, const std::vector<size_t>* dims = nullptr) -> uint32_t {
        if (auto it = ids.find(t); it != ids.end()) return it->second;
        const Tensor& x = tensors[size_t(t)];
        if (x.type == NetworkFile::Type::Int32 || x.type == NetworkFile::Type::Float16) {
            if (constant[size_t(t)] < 0) ok = false;
        }
        std::vector<size_t> shape(x.shape.begin(), x.shape.end());
        if (dims) shape = *dims;
        const void* data = nullptr;
        uint32_t external = XNN_INVALID_VALUE_ID, flags = 0;
        if (constant[size_t(t)] >= 0) {
            data = n->_constants[size_t(constant[size_t(t)])].data();
        } else if (t == inputTensor) {
            external = uint32_t(t);
            flags = XNN_VALUE_FLAG_EXTERNAL_INPUT;
        } else if ((isOutput[size_t(t)] && !dims) || isPart[size_t(t)]) {
            external = uint32_t(t);
            flags = XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        }
        uint32_t id = XNN_INVALID_VALUE_ID;
        if (xnn_define_tensor_value(g, xnn_datatype_fp32, shape.size(), shape.data(), data,
                                    external, flags, &id) != xnn_status_success)
            ok = false;
        if (external != XNN_INVALID_VALUE_ID) externalIds.insert(external);
        ids[t] = id;
        return id;
    };
    auto shapeOf = [&](int t) -> const std::vector<int>& { return tensors[size_t(t)].shape; };
    auto isConstant = [&](int t) { return t >= 0 && constant[size_t(t)] >= 0; };

    for (const auto& op : file->operators()) {
        if (op.op == Op::Dequantize || op.op == Op::Concatenation) continue;
        if (op.inputs.empty() || op.outputs.size() != 1 || op.inputs[0] < 0)
            return fail("operator without its input or output");
        const int in = op.inputs[0], out = op.outputs[0];
        if (isConstant(out)) return fail("operator writes a constant");
        const auto& is = shapeOf(in);
        const auto& os = shapeOf(out);
        const auto [lo, hi] = rangeOf(op.activation);
        xnn_status status = xnn_status_success;
        switch (op.op) {
        case Op::Conv2D:
        case Op::DepthwiseConv2D: {
            if (op.inputs.size() < 2 || !isConstant(op.inputs[1]))
                return fail("convolution without constant weights");
            const int bias = op.inputs.size() > 2 ? op.inputs[2] : -1;
            if (bias >= 0 && !isConstant(bias)) return fail("convolution with a computed bias");
            const auto& ws = shapeOf(op.inputs[1]);
            if (is.size() != 4 || ws.size() != 4 || os.size() != 4)
                return fail("convolution not on 4-dimensional tensors");
            const bool depthwise = op.op == Op::DepthwiseConv2D;
            const int cout = depthwise ? ws[3] : ws[0];
            const int cin = is[3];
            if (depthwise ? (ws[0] != 1 || cout != cin * op.depthMultiplier) : ws[3] != cin)
                return fail("convolution weights do not fit the input");
            if (bias >= 0 && tensors[size_t(bias)].elements() != size_t(cout))
                return fail("convolution bias does not fit");
            const Axis y = axisOf(is[1], ws[1], op.strideH, op.dilationH, op.samePadding);
            const Axis x = axisOf(is[2], ws[2], op.strideW, op.dilationW, op.samePadding);
            if (os[0] != is[0] || os[1] != y.out || os[2] != x.out || os[3] != cout)
                return fail("convolution output of an unexpected shape");
            const uint32_t inId = value(in), wId = value(op.inputs[1]);
            const uint32_t bId = bias >= 0 ? value(bias) : XNN_INVALID_VALUE_ID;
            const uint32_t outId = value(out);
            if (depthwise) {
                status = xnn_define_depthwise_convolution_2d(
                    g, uint32_t(y.before), uint32_t(x.after), uint32_t(y.after), uint32_t(x.before),
                    uint32_t(ws[1]), uint32_t(ws[2]), uint32_t(op.strideH), uint32_t(op.strideW),
                    uint32_t(op.dilationH), uint32_t(op.dilationW), uint32_t(op.depthMultiplier),
                    size_t(cin), lo, hi, inId, wId, bId, outId, 0);
            } else {
                status = xnn_define_convolution_2d(
                    g, uint32_t(y.before), uint32_t(x.after), uint32_t(y.after), uint32_t(x.before),
                    uint32_t(ws[1]), uint32_t(ws[2]), uint32_t(op.strideH), uint32_t(op.strideW),
                    uint32_t(op.dilationH), uint32_t(op.dilationW), 1, size_t(cin), size_t(cout),
                    lo, hi, inId, wId, bId, outId, 0);
            }
            break;
        }
        case Op::MaxPool2D: {
            if (is.size() != 4 || os.size() != 4)
                return fail("pooling not on 4-dimensional tensors");
            const Axis y = axisOf(is[1], op.filterH, op.strideH, 1, op.samePadding);
            const Axis x = axisOf(is[2], op.filterW, op.strideW, 1, op.samePadding);
            if (os[0] != is[0] || os[1] != y.out || os[2] != x.out || os[3] != is[3])
                return fail("pooling output of an unexpected shape");
            status = xnn_define_max_pooling_2d(
                g, uint32_t(y.before), uint32_t(x.after), uint32_t(y.after), uint32_t(x.before),
                uint32_t(op.filterH), uint32_t(op.filterW), uint32_t(op.strideH),
                uint32_t(op.strideW), 1, 1, lo, hi, value(in), value(out), 0);
            break;
        }
        case Op::Add: {
            if (op.inputs.size() != 2 || op.inputs[1] < 0) return fail("add of one input");
            if (shapeOf(op.inputs[1]) != is || os != is) return fail("add of unequal shapes");
            status = xnn_define_add2(g, lo, hi, value(in), value(op.inputs[1]), value(out), 0);
            break;
        }
        case Op::Relu:
            if (os != is) return fail("activation changes the shape");
            status = xnn_define_clamp(g, 0.0f, std::numeric_limits<float>::infinity(), value(in),
                                      value(out), 0);
            break;
        case Op::Prelu: {
            if (op.inputs.size() != 2 || !isConstant(op.inputs[1]))
                return fail("prelu without constant slopes");
            if (is.empty() || os != is ||
                tensors[size_t(op.inputs[1])].elements() != size_t(is.back()))
                return fail("prelu slopes do not fit the channels");
            const std::vector<size_t> channels{size_t(is.back())};
            status = xnn_define_prelu(g, value(in), value(op.inputs[1], &channels), value(out), 0);
            break;
        }
        case Op::Pad: {
            if (op.inputs.size() != 2 || op.inputs[1] < 0) return fail("pad without paddings");
            const Tensor& p = tensors[size_t(op.inputs[1])];
            if (p.type != NetworkFile::Type::Int32 || !p.data || p.elements() != 2 * is.size() ||
                os.size() != is.size())
                return fail("pad with paddings that do not fit");
            std::vector<size_t> before(is.size()), after(is.size());
            for (size_t d = 0; d < is.size(); ++d) {
                int32_t b, a;
                std::memcpy(&b, p.data + 8 * d, 4);
                std::memcpy(&a, p.data + 8 * d + 4, 4);
                if (b < 0 || a < 0 || int64_t(is[d]) + b + a != os[d])
                    return fail("pad output of an unexpected shape");
                before[d] = size_t(b);
                after[d] = size_t(a);
            }
            status = xnn_define_static_constant_pad(g, before.data(), after.data(), 0.0f, value(in),
                                                    value(out), 0);
            break;
        }
        case Op::Reshape: {
            if (tensors[size_t(in)].elements() != tensors[size_t(out)].elements())
                return fail("reshape changes the size");
            const std::vector<size_t> shape(os.begin(), os.end());
            status =
                xnn_define_static_reshape(g, shape.size(), shape.data(), value(in), value(out), 0);
            break;
        }
        default: return fail("operator not supported");
        }
        if (status != xnn_status_success || !ok) return fail("cannot define an operator");
    }

    // External buffers: the input, every output, and the parts of joined outputs.
    n->_inputShape = shapeOf(inputTensor);
    n->_input.assign(tensors[size_t(inputTensor)].elements(), 0.0f);
    std::vector<xnn_external_value> externals;
    if (!ids.contains(inputTensor)) return fail("the input is not used");
    externals.push_back({uint32_t(inputTensor), n->_input.data()});
    std::map<int, size_t> partIndex;
    for (uint32_t t = 0; t < count; ++t) {
        if (!isPart[t]) continue;
        if (!ids.contains(int(t))) return fail("a concatenated tensor is not computed");
        partIndex[int(t)] = n->_parts.size();
        n->_parts.emplace_back(tensors[t].elements());
    }
    n->_outputs.resize(file->outputs().size());
    for (size_t k = 0; k < file->outputs().size(); ++k) {
        const int t = file->outputs()[k];
        n->_outputs[k].assign(tensors[size_t(t)].elements(), 0.0f);
        if (isPart[size_t(t)]) return fail("an output that is also concatenated");
    }
    for (const auto& op : file->operators()) {
        if (op.op != Op::Concatenation) continue;
        const auto& os = shapeOf(op.outputs[0]);
        const int rank = int(os.size());
        const int axis = op.axis < 0 ? op.axis + rank : op.axis;
        if (axis < 0 || axis >= rank) return fail("concatenation axis out of range");
        if (op.activation != NetworkFile::Activation::None)
            return fail("concatenation with an activation");
        Gather gather;
        for (size_t k = 0; k < file->outputs().size(); ++k)
            if (file->outputs()[k] == op.outputs[0]) gather.output = k;
        for (int d = 0; d < axis; ++d) gather.outer *= size_t(os[size_t(d)]);
        int along = 0;
        for (const int i : op.inputs) {
            const auto& ps = shapeOf(i);
            if (int(ps.size()) != rank) return fail("concatenation of unequal ranks");
            size_t inner = 1;
            for (int d = 0; d < rank; ++d) {
                if (d != axis && ps[size_t(d)] != os[size_t(d)])
                    return fail("concatenation of unequal shapes");
                if (d >= axis) inner *= size_t(ps[size_t(d)]);
            }
            along += ps[size_t(axis)];
            gather.parts.push_back(partIndex[i]);
            gather.inner.push_back(inner);
        }
        if (along != os[size_t(axis)]) return fail("concatenation output of an unexpected shape");
        n->_gathers.push_back(std::move(gather));
    }
    for (size_t k = 0; k < file->outputs().size(); ++k) {
        const int t = file->outputs()[k];
        const bool joined = std::any_of(n->_gathers.begin(), n->_gathers.end(),
                                        [&](const Gather& j) { return j.output == k; });
        if (joined) continue;
        if (!ids.contains(t)) return fail("an output is not computed");
        externals.push_back({uint32_t(t), n->_outputs[k].data()});
    }
    for (const auto& [t, k] : partIndex) externals.push_back({uint32_t(t), n->_parts[k].data()});

    // The engine stops the process on an external value without memory or given twice.
    std::set<uint32_t> handed;
    for (const xnn_external_value& e : externals)
        if (!handed.insert(e.id).second) return fail("a graph value named twice");
    if (handed != externalIds) return fail("a graph value left without memory");
    if (xnn_create_runtime_v2(g, nullptr, 0, &n->_runtime->runtime) != xnn_status_success)
        return fail("cannot plan the runtime");
    if (xnn_setup_runtime(n->_runtime->runtime, externals.size(), externals.data()) !=
        xnn_status_success)
        return fail("cannot set up the runtime");
    return n;
}

bool Network::run() {
    if (xnn_invoke_runtime(_runtime->runtime) != xnn_status_success) return false;
    for (const Gather& j : _gathers) {
        float* out = _outputs[j.output].data();
        for (size_t o = 0; o < j.outer; ++o) {
            for (size_t k = 0; k < j.parts.size(); ++k) {
                const float* from = _parts[j.parts[k]].data() + o * j.inner[k];
                out = std::copy(from, from + j.inner[k], out);
            }
        }
    }
    return true;
}

} // namespace veluna
