#pragma once
// Where the pieces of a streamed answer's body go, in order, from the request's thread,
// each with the answer's content type (the first piece's goes into the answer's head):
// the connection queues each for its socket, and holds the request (without a worker)
// while its client is behind.

#include <functional>
#include <string>
#include <string_view>

namespace tts {

using AnswerStream = std::function<void(std::string_view content_type, std::string body_piece)>;

} // namespace tts
