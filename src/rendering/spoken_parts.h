#pragma once
// A text streamed part by part (its sentences, each analysed and rendered as an utterance of
// its own), rendered on the request's thread and its helpers at once and delivered in
// order: while one part's audio is rendered and sent, the next is analysed by Festival and
// rendered by another thread, so that a long answer keeps every core busy.
//
// Parts are analysed in order, one at a time (each part's place in the whole rendering,
// its first state, follows from the parts before it, and its Festival process from the
// pool serves one dialogue at a time); each thread takes the next part once the part being
// delivered is near enough (look_ahead_parts), analyses it when its turn comes and renders
// it piece by piece. No part but the first is taken before the first piece is delivered,
// so that the first audio comes as soon as the first part's alone would. The request's
// thread delivers every piece, in order, between the
// pieces it renders itself and while it waits. Waits hold no worker. A failure of a part
// is delivered in its place, after the parts before it; no later part is delivered.

#include "rendering/stream_piece.h"

#include <cstddef>
#include <functional>

namespace tts {

class SpokenParts {
public:
    virtual ~SpokenParts() = default;

    virtual std::size_t size() const = 0;
    // Called for part 0, 1, ... in order, one call at a time, on any of the rendering's threads.
    virtual void analyse(std::size_t part) = 0;
    // Renders an analysed part, handing its pieces to `emit` in order; several parts render
    // at once on different threads.
    virtual void render(std::size_t part, const std::function<void(StreamPiece)>& emit) = 0;
};

// Renders `parts` and hands their pieces, in order, to `deliver` on the calling thread;
// throws what a part's analysis or rendering threw in its place, and what `deliver` throws.
void render_parts_in_order(SpokenParts& parts, const std::function<void(StreamPiece)>& deliver);

} // namespace tts
