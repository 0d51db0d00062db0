#pragma once
// A request the HTTP front end answers with an error status; what() is the text put in
// the answer's {"error": ...}.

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

} // namespace tts
