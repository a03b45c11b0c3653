#include "platform/face/NetworkFile.h"

#include <flatbuffers/flatbuffers.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace veluna {

namespace {

using flatbuffers::Offset;
using flatbuffers::String;
using flatbuffers::Table;
using flatbuffers::Vector;
using flatbuffers::Verifier;
using flatbuffers::voffset_t;

// A field's place in its table's vtable: fields are numbered in the order the format declares
// them, and a union takes two numbers (its type, then its value).
constexpr voffset_t field(int id) { return voffset_t(4 + 2 * id); }

// The format's tables and the numbers of the fields read.
namespace model {
constexpr voffset_t OPERATOR_CODES = field(1), SUBGRAPHS = field(2), BUFFERS = field(4);
}
namespace operatorCode {
constexpr voffset_t DEPRECATED_BUILTIN = field(0), CUSTOM = field(1), BUILTIN = field(3);
}
namespace subgraph {
constexpr voffset_t TENSORS = field(0), INPUTS = field(1), OUTPUTS = field(2), OPERATORS = field(3);
}
namespace tensor {
constexpr voffset_t SHAPE = field(0), TYPE = field(1), BUFFER = field(2), NAME = field(3),
                    SPARSITY = field(6);
}
namespace buffer {
constexpr voffset_t DATA = field(0);
}
namespace op {
constexpr voffset_t OPCODE = field(0), INPUTS = field(1), OUTPUTS = field(2),
                    OPTIONS_TYPE = field(3), OPTIONS = field(4);
}
// Option tables, by the number of their type in the options union.
constexpr uint8_t CONV_OPTIONS = 1, DEPTHWISE_OPTIONS = 2, POOL_OPTIONS = 5, CONCAT_OPTIONS = 10,
                  ADD_OPTIONS = 11;
namespace conv {
constexpr voffset_t PADDING = field(0), STRIDE_W = field(1), STRIDE_H = field(2),
                    ACTIVATION = field(3), DILATION_W = field(4), DILATION_H = field(5);
}
namespace depthwise {
constexpr voffset_t PADDING = field(0), STRIDE_W = field(1), STRIDE_H = field(2),
                    MULTIPLIER = field(3), ACTIVATION = field(4), DILATION_W = field(5),
                    DILATION_H = field(6);
}
namespace pool {
constexpr voffset_t PADDING = field(0), STRIDE_W = field(1), STRIDE_H = field(2),
                    FILTER_W = field(3), FILTER_H = field(4), ACTIVATION = field(5);
}
namespace concat {
constexpr voffset_t AXIS = field(0), ACTIVATION = field(1);
}
namespace add {
constexpr voffset_t ACTIVATION = field(0);
}

// The format's tensor type numbers.
constexpr int8_t TYPE_FLOAT32 = 0, TYPE_FLOAT16 = 1, TYPE_INT32 = 2;
constexpr int8_t PADDING_SAME = 0;

// Bounds on what a file may declare: far above the face models, far below what would exhaust
// memory.
constexpr size_t MAX_FILE = size_t(64) << 20;
constexpr int MAX_DIMS = 6;
constexpr int64_t MAX_DIM = 1 << 16;
constexpr int64_t MAX_ELEMENTS = int64_t(1) << 26;
constexpr int MAX_STEP = 16; // strides, dilations, pooling windows

Unexpected fail(const std::string& why) { return Unexpected("network file: " + why); }

template <typename T> const Vector<T>* vectorField(const Table* t, voffset_t f) {
    return t->GetPointer<const Vector<T>*>(f);
}

const Vector<Offset<Table>>* tablesField(const Table* t, voffset_t f) {
    return t->GetPointer<const Vector<Offset<Table>>*>(f);
}

// Checks a table's layout and the fields this reader takes from it: `scalars` of their sizes,
// `vectors` of scalars (element size), `strings`, and `tables` (vectors of tables, checked by
// `each`).
struct Check {
    Verifier& v;
    const Table* t;
    bool ok;
    Check(Verifier& verifier, const Table* table)
        : v(verifier), t(table), ok(table && table->VerifyTableStart(verifier)) {}
    template <typename T> Check& scalar(voffset_t f) {
        ok = ok && t->VerifyField<T>(v, f, sizeof(T));
        return *this;
    }
    template <typename T> Check& vector(voffset_t f) {
        ok = ok && t->VerifyOffset(v, f) && v.VerifyVector(vectorField<T>(t, f));
        return *this;
    }
    Check& string(voffset_t f) {
        ok = ok && t->VerifyOffset(v, f) && v.VerifyString(t->GetPointer<const String*>(f));
        return *this;
    }
    template <typename Each> Check& tables(voffset_t f, Each each) {
        ok = ok && t->VerifyOffset(v, f);
        const auto* list = ok ? tablesField(t, f) : nullptr;
        ok = ok && v.VerifyVector(list);
        if (ok && list)
            for (flatbuffers::uoffset_t i = 0; ok && i < list->size(); ++i) ok = each(list->Get(i));
        return *this;
    }
    template <typename Each> Check& table(voffset_t f, Each each) {
        ok = ok && t->VerifyOffset(v, f);
        if (ok) {
            const Table* inner = t->GetPointer<const Table*>(f);
            if (inner) ok = each(inner);
        }
        return *this;
    }
    bool end() { return ok && v.EndTable(); }
};

bool checkOptions(Verifier& v, const Table* options, uint8_t type) {
    Check c(v, options);
    switch (type) {
    case CONV_OPTIONS:
        c.scalar<int8_t>(conv::PADDING).scalar<int32_t>(conv::STRIDE_W);
        c.scalar<int32_t>(conv::STRIDE_H).scalar<int8_t>(conv::ACTIVATION);
        c.scalar<int32_t>(conv::DILATION_W).scalar<int32_t>(conv::DILATION_H);
        break;
    case DEPTHWISE_OPTIONS:
        c.scalar<int8_t>(depthwise::PADDING).scalar<int32_t>(depthwise::STRIDE_W);
        c.scalar<int32_t>(depthwise::STRIDE_H).scalar<int32_t>(depthwise::MULTIPLIER);
        c.scalar<int8_t>(depthwise::ACTIVATION).scalar<int32_t>(depthwise::DILATION_W);
        c.scalar<int32_t>(depthwise::DILATION_H);
        break;
    case POOL_OPTIONS:
        c.scalar<int8_t>(pool::PADDING).scalar<int32_t>(pool::STRIDE_W);
        c.scalar<int32_t>(pool::STRIDE_H).scalar<int32_t>(pool::FILTER_W);
        c.scalar<int32_t>(pool::FILTER_H).scalar<int8_t>(pool::ACTIVATION);
        break;
    case CONCAT_OPTIONS: c.scalar<int32_t>(concat::AXIS).scalar<int8_t>(concat::ACTIVATION); break;
    case ADD_OPTIONS: c.scalar<int8_t>(add::ACTIVATION); break;
    default: break; // options this reader does not take are not looked at
    }
    return c.end();
}

// The whole flatbuffer, as far as this reader walks it.
bool verifyLayout(const uint8_t* data, size_t size) {
    Verifier v(data, size);
    if (v.VerifyOffset(0) == 0) return false; // the root table's place
    const Table* root = flatbuffers::GetRoot<Table>(data);
    Check c(v, root);
    c.tables(
        model::OPERATOR_CODES,
        [&](const Table* t) {
            return Check(v, t)
                .scalar<uint8_t>(operatorCode::DEPRECATED_BUILTIN)
                .string(operatorCode::CUSTOM)
                .scalar<int32_t>(operatorCode::BUILTIN)
                .end();
        });
    c.tables(
        model::BUFFERS,
        [&](const Table* t) { return Check(v, t).vector<uint8_t>(buffer::DATA).end(); });
    c.tables(model::SUBGRAPHS, [&](const Table* g) {
        Check s(v, g);
        s.vector<int32_t>(subgraph::INPUTS).vector<int32_t>(subgraph::OUTPUTS);
        s.tables(subgraph::TENSORS, [&](const Table* t) {
            return Check(v, t)
                .vector<int32_t>(tensor::SHAPE)
                .scalar<int8_t>(tensor::TYPE)
                .scalar<uint32_t>(tensor::BUFFER)
                .string(tensor::NAME)
                // Only whether it is there is read, but its slot must lie in the table.
                .scalar<uint32_t>(tensor::SPARSITY)
                .end();
        });
        s.tables(subgraph::OPERATORS, [&](const Table* o) {
            Check k(v, o);
            k.scalar<uint32_t>(op::OPCODE).vector<int32_t>(op::INPUTS);
            k.vector<int32_t>(op::OUTPUTS).scalar<uint8_t>(op::OPTIONS_TYPE);
            // Read only once the table's layout and that field have been checked.
            const uint8_t type = k.ok ? o->GetField<uint8_t>(op::OPTIONS_TYPE, 0) : 0;
            k.table(op::OPTIONS, [&](const Table* t) { return checkOptions(v, t, type); });
            return k.end();
        });
        return s.end();
    });
    return c.end();
}

size_t typeSize(NetworkFile::Type t) { return t == NetworkFile::Type::Float16 ? 2 : 4; }

bool knownOp(int code) {
    using Op = NetworkFile::Op;
    for (const Op o : {Op::Add, Op::Concatenation, Op::Conv2D, Op::DepthwiseConv2D, Op::Dequantize,
                       Op::MaxPool2D, Op::Relu, Op::Reshape, Op::Pad, Op::Prelu})
        if (int(o) == code) return true;
    return false;
}

Expected<NetworkFile::Activation> activationOf(int8_t a) {
    if (a < 0 || a > 3) return fail("unsupported fused activation " + std::to_string(a));
    return NetworkFile::Activation(a);
}

bool stepOk(int s) { return s >= 1 && s <= MAX_STEP; }

} // namespace

size_t NetworkFile::Tensor::elements() const {
    size_t n = 1;
    for (const int d : shape) n *= size_t(d);
    return n;
}

Expected<std::shared_ptr<const NetworkFile>> NetworkFile::parse(std::vector<uint8_t> bytes) {
    if (bytes.size() < 8 || bytes.size() > MAX_FILE) return fail("too short or too long");
    if (!verifyLayout(bytes.data(), bytes.size())) return fail("damaged flatbuffer");
    std::shared_ptr<NetworkFile> f(new NetworkFile());
    f->_bytes = std::move(bytes);
    const Table* root = flatbuffers::GetRoot<Table>(f->_bytes.data());

    // Operator codes: the newer wide field, or the old byte where the wide one is left at 0.
    std::vector<int> codes;
    if (const auto* list = tablesField(root, model::OPERATOR_CODES)) {
        for (const Table* t : *list) {
            const int wide = t->GetField<int32_t>(operatorCode::BUILTIN, 0);
            const int narrow = t->GetField<uint8_t>(operatorCode::DEPRECATED_BUILTIN, 0);
            codes.push_back(std::max(wide, narrow));
        }
    }
    const auto* buffers = tablesField(root, model::BUFFERS);
    const auto* graphs = tablesField(root, model::SUBGRAPHS);
    if (!graphs || graphs->size() == 0) return fail("no subgraph");
    const Table* g = graphs->Get(0);

    const auto* tensors = tablesField(g, subgraph::TENSORS);
    if (!tensors || tensors->size() == 0) return fail("no tensors");
    const int tensorCount = int(tensors->size());
    for (const Table* t : *tensors) {
        Tensor x;
        if (const auto* shape = vectorField<int32_t>(t, tensor::SHAPE)) {
            if (shape->size() > MAX_DIMS) return fail("tensor of too many dimensions");
            int64_t n = 1;
            for (const int32_t d : *shape) {
                if (d <= 0 || d > MAX_DIM) return fail("tensor dimension out of range");
                n *= d;
                if (n > MAX_ELEMENTS) return fail("tensor too large");
                x.shape.push_back(d);
            }
        }
        if (t->GetPointer<const Table*>(tensor::SPARSITY))
            return fail("sparse tensors are not read");
        const int8_t type = t->GetField<int8_t>(tensor::TYPE, TYPE_FLOAT32);
        if (type == TYPE_FLOAT32) x.type = Type::Float32;
        else if (type == TYPE_FLOAT16) x.type = Type::Float16;
        else if (type == TYPE_INT32) x.type = Type::Int32;
        else return fail("unsupported tensor type " + std::to_string(type));
        if (const auto* name = t->GetPointer<const String*>(tensor::NAME)) x.name = name->str();
        const uint32_t b = t->GetField<uint32_t>(tensor::BUFFER, 0);
        if (b != 0) {
            if (!buffers || b >= buffers->size()) return fail("tensor buffer out of range");
            const auto* data = vectorField<uint8_t>(buffers->Get(b), buffer::DATA);
            if (data && data->size() > 0) {
                if (data->size() != x.elements() * typeSize(x.type))
                    return fail("constant " + x.name + " does not fill its shape");
                if (x.type != Type::Int32 && reinterpret_cast<uintptr_t>(data->data()) % 2 != 0)
                    return fail("constant " + x.name + " is not aligned");
                x.data = data->data();
                x.bytes = data->size();
            }
        }
        f->_tensors.push_back(std::move(x));
    }

    auto indices = [&](const Vector<int32_t>* list, std::vector<int>& out, bool optional) -> bool {
        if (!list) return true;
        for (const int32_t i : *list) {
            if (i == -1 && optional) {
                out.push_back(-1);
                continue;
            }
            if (i < 0 || i >= tensorCount) return false;
            out.push_back(i);
        }
        return true;
    };
    if (!indices(vectorField<int32_t>(g, subgraph::INPUTS), f->_inputs, false) ||
        !indices(vectorField<int32_t>(g, subgraph::OUTPUTS), f->_outputs, false))
        return fail("graph input or output out of range");
    if (f->_inputs.empty() || f->_outputs.empty()) return fail("no inputs or outputs");

    const auto* ops = tablesField(g, subgraph::OPERATORS);
    if (!ops || ops->size() == 0) return fail("no operators");
    // Each tensor is given (a graph input or a constant) or made by exactly one operator: the
    // engine takes a tensor written twice for a broken graph and stops the process.
    std::vector<bool> written(size_t(tensorCount), false);
    for (const int i : f->_inputs) written[size_t(i)] = true;
    for (size_t i = 0; i < f->_tensors.size(); ++i)
        if (f->_tensors[i].data) written[i] = true;
    for (const Table* o : *ops) {
        Operator x;
        const uint32_t code = o->GetField<uint32_t>(op::OPCODE, 0);
        if (code >= codes.size()) return fail("operator code out of range");
        if (!knownOp(codes[code]))
            return fail("unsupported operator " + std::to_string(codes[code]));
        x.op = Op(codes[code]);
        if (!indices(vectorField<int32_t>(o, op::INPUTS), x.inputs, true) ||
            !indices(vectorField<int32_t>(o, op::OUTPUTS), x.outputs, false))
            return fail("operator tensor out of range");
        const uint8_t optionsType = o->GetField<uint8_t>(op::OPTIONS_TYPE, 0);
        const Table* t = o->GetPointer<const Table*>(op::OPTIONS);
        int8_t activation = 0;
        auto need = [&](uint8_t type) { return t && optionsType == type; };
        switch (x.op) {
        case Op::Conv2D:
            if (!need(CONV_OPTIONS)) return fail("convolution without its options");
            x.samePadding = t->GetField<int8_t>(conv::PADDING, 0) == PADDING_SAME;
            x.strideW = t->GetField<int32_t>(conv::STRIDE_W, 0);
            x.strideH = t->GetField<int32_t>(conv::STRIDE_H, 0);
            x.dilationW = t->GetField<int32_t>(conv::DILATION_W, 1);
            x.dilationH = t->GetField<int32_t>(conv::DILATION_H, 1);
            activation = t->GetField<int8_t>(conv::ACTIVATION, 0);
            break;
        case Op::DepthwiseConv2D:
            if (!need(DEPTHWISE_OPTIONS)) return fail("depthwise convolution without its options");
            x.samePadding = t->GetField<int8_t>(depthwise::PADDING, 0) == PADDING_SAME;
            x.strideW = t->GetField<int32_t>(depthwise::STRIDE_W, 0);
            x.strideH = t->GetField<int32_t>(depthwise::STRIDE_H, 0);
            x.depthMultiplier = t->GetField<int32_t>(depthwise::MULTIPLIER, 0);
            x.dilationW = t->GetField<int32_t>(depthwise::DILATION_W, 1);
            x.dilationH = t->GetField<int32_t>(depthwise::DILATION_H, 1);
            activation = t->GetField<int8_t>(depthwise::ACTIVATION, 0);
            break;
        case Op::MaxPool2D:
            if (!need(POOL_OPTIONS)) return fail("pooling without its options");
            x.samePadding = t->GetField<int8_t>(pool::PADDING, 0) == PADDING_SAME;
            x.strideW = t->GetField<int32_t>(pool::STRIDE_W, 0);
            x.strideH = t->GetField<int32_t>(pool::STRIDE_H, 0);
            x.filterW = t->GetField<int32_t>(pool::FILTER_W, 0);
            x.filterH = t->GetField<int32_t>(pool::FILTER_H, 0);
            activation = t->GetField<int8_t>(pool::ACTIVATION, 0);
            break;
        case Op::Concatenation:
            if (!need(CONCAT_OPTIONS)) return fail("concatenation without its options");
            x.axis = t->GetField<int32_t>(concat::AXIS, 0);
            activation = t->GetField<int8_t>(concat::ACTIVATION, 0);
            break;
        case Op::Add:
            if (need(ADD_OPTIONS)) activation = t->GetField<int8_t>(add::ACTIVATION, 0);
            break;
        default: break;
        }
        if (!stepOk(x.strideW) || !stepOk(x.strideH) || !stepOk(x.dilationW) ||
            !stepOk(x.dilationH) || !stepOk(x.filterW) || !stepOk(x.filterH) ||
            !stepOk(x.depthMultiplier))
            return fail("operator step out of range");
        auto a = activationOf(activation);
        if (!a) return Unexpected(a.error());
        x.activation = *a;
        for (const int out : x.outputs) {
            if (written[size_t(out)]) return fail("a tensor written twice");
            written[size_t(out)] = true;
        }
        f->_operators.push_back(std::move(x));
    }
    return std::shared_ptr<const NetworkFile>(std::move(f));
}

Expected<std::shared_ptr<const NetworkFile>> NetworkFile::read(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no model file at " + path);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_FILE) return fail(path + " is unreadable or too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path);
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    if (!in) return fail("cannot read " + path);
    auto parsed = parse(std::move(bytes));
    if (!parsed) return Unexpected(parsed.error() + " (" + path + ")");
    return parsed;
}

} // namespace veluna
