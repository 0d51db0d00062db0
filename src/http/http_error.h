#pragma once
// A request the HTTP front end answers with an error status; what() is the text put in
// the answer's {"error": ...}.

#include "rendering/render_error.h"

#include <boost/beast/http/status.hpp>

#include <stdexcept>
#include <string>

namespace tts {

class HttpError : public std::runtime_error {
public:
    HttpError(boost::beast::http::status status, const std::string& message)
        : std::runtime_error(message), status_(status)
    {
    }
    boost::beast::http::status status() const { return status_; }

private:
    boost::beast::http::status status_;
};

// The status of a rendering's failure: 400 for what the request can change, else 500.
inline boost::beast::http::status http_status(const RenderError& error)
{
    return error.kind() == RenderError::Kind::client ? boost::beast::http::status::bad_request
                                                     : boost::beast::http::status::internal_server_error;
}

} // namespace tts
