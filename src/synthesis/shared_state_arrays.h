#pragma once
// Equal per-state means and variances held once. The library gives every state of every
// stream a mean and a variance array of its own, although all states that reach the same
// tree leaf carry the same numbers, so a long utterance's state sequence is mostly copies.
// Sharing frees each array that equals, bit for bit, an earlier array of its stream and
// points its slot at that earlier one: whoever reads the state sequence reads the same
// numbers. Before the library frees the sequence, the shared slots are emptied, so that
// each array is freed once.

#include <HTS_engine.h>

#include <cstddef>
#include <vector>

namespace tts {

class SharedStateArrays {
public:
    SharedStateArrays() = default;

    // Shares the equal arrays of `states`, which nothing may write afterwards.
    void share(HTS_SStreamSet& states);

    // Empties the slots of `states` that share another's array, before the library
    // frees the sequence; afterwards nothing is shared.
    void empty_shared_slots(HTS_SStreamSet& states) noexcept;

    // Arrays freed by sharing.
    std::size_t freed() const { return freed_; }

private:
    // Per stream, which state's mean and which state's variance slot shares another's.
    struct StreamSlots {
        std::vector<bool> mean;
        std::vector<bool> variance;
    };
    std::vector<StreamSlots> shared_;
    std::size_t freed_ = 0;
};

} // namespace tts
