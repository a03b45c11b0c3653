#pragma once
// The 68-point landmark model: a cascade of regression forests read from a trained predictor
// file, evaluated on a grey picture in a face box.
//
// The model is held in flat arrays (splits, leaf vectors and feature offsets side by side), so a
// fit walks memory in order and allocates nothing. A fit is bound by reading the leaf vectors
// (a few MB per fit), so each is held as 16-bit steps of its own scale: half the memory and half
// the reading, at an error of under 1/60000 of the leaf's largest value. Points come out with their
// sub-pixel part kept: rounding them to whole pixels would add a quantisation noise of about 0.3 px
// to every point of a still face. The box is taken as given (fractional corners allowed), with the
// same meaning as a detector box: `x, y` the first pixel centre covered, `width, height` pixels.

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

#include "platform/core/Expected.h"
#include "platform/face/FaceTypes.h"

namespace veluna {

class LandmarkModel {
public:
    // Reads a predictor in the trained file layout; an error for a file that is cut short, not
    // 68 points, or whose trees or feature indices do not fit together.
    static Expected<std::unique_ptr<LandmarkModel>> read(std::istream& in);

    // How the fit reads the picture at a feature's place. Nearest: the nearest pixel, as the model
    // was trained and as the library evaluates it. Bilinear: blended from the four around it, so
    // that the fit changes smoothly with the picture and the box; on a still face in sensor noise
    // that halves the frame-to-frame jitter of the points, at the same accuracy.
    enum class Sampling { Nearest, Bilinear };

    // The 68 points (iBUG numbering, picture pixels) fitted in `box` of `grey`. Pixels the fit
    // looks up outside the picture read as 0, as in training. `cascades` limits the stages run
    // (0: all).
    void fit(const GreyView& grey, const RectF& box, Shape68& out,
             Sampling sampling = Sampling::Bilinear, int cascades = 0) const;

    int cascadeCount() const { return _cascades; }
    // Bytes held by the model's arrays.
    size_t bytes() const;

private:
    LandmarkModel() = default;

    int _cascades = 0;
    int _trees = 0;              // per cascade
    int _splits = 0;             // per tree (a full tree: _splits + 1 leaves)
    int _features = 0;           // per cascade
    std::vector<float> _initial; // 2 * 68 values, the mean shape in box units
    float _initialMeanX = 0, _initialMeanY = 0, _initialSpread = 0;

    struct Split {
        uint16_t a;
        uint16_t b;
        float threshold;
    };
    std::vector<Split> _split; // cascade, tree, split
    // The leaf steps on memory of their own, on large pages where the system offers them: a fit
    // reads some 7500 vectors scattered over the ~30 MB, and on small pages nearly every one of
    // those reads also misses the processor's address cache.
    class LeafStore {
    public:
        LeafStore() = default;
        LeafStore(const LeafStore&) = delete;
        LeafStore& operator=(const LeafStore&) = delete;
        ~LeafStore();
        // Room for `count` steps; false when it cannot be had.
        bool allocate(size_t count);
        // False when the room is full.
        bool push_back(int16_t v) {
            if (_size == _capacity) return false;
            _data[_size++] = v;
            return true;
        }
        const int16_t& operator[](size_t i) const { return _data[i]; }
        size_t size() const { return _size; }

    private:
        int16_t* _data = nullptr;
        size_t _size = 0;
        size_t _capacity = 0;
    };
    LeafStore _leaf;               // cascade, tree, leaf, 136 steps
    std::vector<float> _leafScale; // cascade, tree, leaf: the size of a step
    std::vector<uint16_t> _anchor; // cascade, feature: the point the feature is placed on
    std::vector<float> _delta;     // cascade, feature, (dx, dy) from that point in box units
};

} // namespace veluna
