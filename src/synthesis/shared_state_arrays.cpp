#include "synthesis/shared_state_arrays.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace tts {
namespace {

// Shares the equal arrays among `slots` (one per state, each `bytes` long), marking the
// slots that now point at an earlier one's array.
std::size_t share_arrays(double** slots, std::size_t count, std::size_t bytes, std::vector<bool>& shared)
{
    shared.assign(count, false);
    std::unordered_map<std::string_view, double*> first_of;
    std::size_t freed = 0;
    for (std::size_t state = 0; state < count; ++state) {
        double* array = slots[state];
        if (array == nullptr)
            continue;
        const std::string_view content(reinterpret_cast<const char*>(array), bytes);
        const auto [entry, added] = first_of.try_emplace(content, array);
        if (added)
            continue;
        // The library allocates the arrays with calloc and frees them with free.
        std::free(array);
        slots[state] = entry->second;
        shared[state] = true;
        ++freed;
    }
    return freed;
}

void empty_slots(double** slots, const std::vector<bool>& shared) noexcept
{
    for (std::size_t state = 0; state < shared.size(); ++state)
        if (shared[state])
            slots[state] = nullptr;
}

} // namespace

void SharedStateArrays::share(HTS_SStreamSet& states)
{
    shared_.resize(states.nstream);
    for (std::size_t s = 0; s < states.nstream; ++s) {
        HTS_SStream& stream = states.sstream[s];
        const std::size_t bytes = stream.vector_length * stream.win_size * sizeof(double);
        freed_ += share_arrays(stream.mean, states.total_state, bytes, shared_[s].mean);
        freed_ += share_arrays(stream.vari, states.total_state, bytes, shared_[s].variance);
    }
}

void SharedStateArrays::empty_shared_slots(HTS_SStreamSet& states) noexcept
{
    for (std::size_t s = 0; s < shared_.size() && s < states.nstream; ++s) {
        empty_slots(states.sstream[s].mean, shared_[s].mean);
        empty_slots(states.sstream[s].vari, shared_[s].variance);
    }
    shared_.clear();
    freed_ = 0;
}

} // namespace tts
