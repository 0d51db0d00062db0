#pragma once
// Checks and corrects the chunk sizes of a RIFF WAVE file held in memory.
//
// libsndfile 1.2.0 (Debian 12) takes the RIFF size of the header it rewrites at close from
// the file length before that rewrite. When no samples were written, the file at that
// moment is only the header written on open, so a file that gains a LIST/INFO chunk
// (title or comment) at close states a RIFF size short by the LIST chunk's length
// (for example 36 in a 70-byte file). The data and LIST chunk sizes are right.

#include <string>

namespace tts {

// Sets the RIFF size to the file length less 8, then checks that the chunks (and the
// sub-chunks of every LIST chunk), each padded to an even size, exactly fill the file.
// Throws std::runtime_error when the bytes are not such a file.
void correct_wave_chunk_sizes(std::string& file);

} // namespace tts
