#pragma once
// Where the pieces of a streamed answer's body go, in order, from the request's thread:
// the connection queues each for its socket, and holds the request (without a worker)
// while its client is behind.

#include <functional>
#include <string>

namespace tts {

using AnswerStream = std::function<void(std::string body_piece)>;

} // namespace tts
