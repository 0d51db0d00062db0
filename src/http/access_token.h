#pragma once
// The optional access token ("-t <file>"): when set, /api and /v1 requests must carry
// "Authorization: Bearer <token>".

#include <string>
#include <string_view>

namespace tts {

// The file's first line without surrounding white space. Throws std::runtime_error when
// the file cannot be read or holds no token.
std::string read_access_token(const std::string& file);

// Whether `authorization` is "Bearer <token>"; the comparison takes the same time
// whatever the header holds, for headers of one length.
bool bearer_token_matches(std::string_view authorization, std::string_view token);

} // namespace tts
