#pragma once
// A trained network read from its model file (the flatbuffer layout of the mobile inference
// format: a model of operator codes, subgraphs and buffers; a subgraph of tensors and operators).
//
// Only what the face models use is read: the first subgraph, float32, float16 and int32 tensors,
// and the operators below with their options. Everything read is checked before it is used: the
// flatbuffer itself (offsets, vector lengths, nesting), tensor and buffer indices, shapes
// (positive, bounded) and that every constant's buffer holds exactly its shape's bytes. A file that
// fails any of these, or uses an operator or type outside this subset, is refused with the reason.
// The view keeps the file's bytes; constant tensors point into them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Expected.h"

namespace veluna {

class NetworkFile {
public:
    enum class Type { Float32, Float16, Int32 };
    // Operator codes of the format, for the operators read.
    enum class Op {
        Add = 0,
        Concatenation = 2,
        Conv2D = 3,
        DepthwiseConv2D = 4,
        Dequantize = 6,
        MaxPool2D = 17,
        Relu = 19,
        Reshape = 22,
        Pad = 34,
        Prelu = 54,
    };
    enum class Activation { None = 0, Relu = 1, ReluN1To1 = 2, Relu6 = 3 };

    struct Tensor {
        std::vector<int> shape;
        Type type = Type::Float32;
        // The constant's bytes in the file (null for a tensor computed at run time).
        const uint8_t* data = nullptr;
        size_t bytes = 0;
        std::string name;
        size_t elements() const;
    };

    struct Operator {
        Op op = Op::Add;
        std::vector<int> inputs; // tensor indices; -1 an input left out
        std::vector<int> outputs;
        // Convolution and pooling options (1 where the operator has no such field).
        bool samePadding = false;
        int strideW = 1, strideH = 1;
        int dilationW = 1, dilationH = 1;
        int filterW = 1, filterH = 1; // pooling window
        int depthMultiplier = 1;
        int axis = 0; // concatenation
        Activation activation = Activation::None;
    };

    // Parses `bytes` (the whole file).
    static Expected<std::shared_ptr<const NetworkFile>> parse(std::vector<uint8_t> bytes);
    // Reads and parses the file at `path`.
    static Expected<std::shared_ptr<const NetworkFile>> read(const std::string& path);

    const std::vector<Tensor>& tensors() const { return _tensors; }
    const std::vector<Operator>& operators() const { return _operators; }
    const std::vector<int>& inputs() const { return _inputs; }
    const std::vector<int>& outputs() const { return _outputs; }

private:
    NetworkFile() = default;

    std::vector<uint8_t> _bytes;
    std::vector<Tensor> _tensors;
    std::vector<Operator> _operators;
    std::vector<int> _inputs;
    std::vector<int> _outputs;
};

} // namespace veluna
