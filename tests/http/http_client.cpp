#include "http_client.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace tts::test {

namespace http = boost::beast::http;

HttpClient::HttpClient(std::uint16_t port) : socket_(io)
{
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
}

HttpAnswer HttpClient::request(http::verb method, const std::string& target, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers)
{
    http::request<http::string_body> message{method, target, 11};
    message.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers)
        message.set(name, value);
    message.body() = body;
    message.prepare_payload();
    http::write(socket_, message);
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 30);
    http::read(socket_, buffer, parser);
    return parser.release();
}

HttpClient::ChunkedAnswer HttpClient::post_chunked(const std::string& target, const std::string& body)
{
    http::request<http::string_body> message{http::verb::post, target, 11};
    message.set(http::field::host, "127.0.0.1");
    message.set(http::field::content_type, "application/json");
    message.body() = body;
    message.prepare_payload();
    const auto sent = std::chrono::steady_clock::now();
    http::write(socket_, message);

    ChunkedAnswer answer;
    http::response_parser<http::empty_body> parser;
    parser.body_limit(1 << 30);
    std::string current;
    std::uint64_t remaining = 0;
    auto on_header = [&](std::uint64_t size, boost::beast::string_view, boost::system::error_code&) {
        remaining = size;
        current.clear();
    };
    auto on_body = [&](std::uint64_t, boost::beast::string_view data, boost::system::error_code&) {
        current.append(data.data(), data.size());
        remaining -= data.size();
        // A chunk can arrive in pieces, say 600 and then 400 of 1000 bytes; it is stored, with its
        // time, only when none remain.
        if (remaining == 0 && !current.empty())
            answer.chunks.push_back({std::chrono::steady_clock::now() - sent, current});
        return data.size();
    };
    // The parser keeps references to these callbacks, so they must be named objects that live as
    // long as it reads.
    parser.on_chunk_header(on_header);
    parser.on_chunk_body(on_body);
    http::read_header(socket_, buffer, parser);
    while (!parser.is_done())
        http::read_some(socket_, buffer, parser);
    answer.head = HttpAnswer(parser.release().base());
    return answer;
}

bool HttpClient::closed_by_server()
{
    char byte = 0;
    boost::system::error_code error;
    socket_.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
}

std::string error_text(const HttpAnswer& answer)
{
    // The false makes invalid JSON a discarded value instead of an exception, and is_object() then
    // rejects it.
    const nlohmann::json body = nlohmann::json::parse(answer.body(), nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string())
        return "(not a JSON error: " + answer.body() + ")";
    return body["error"].get<std::string>();
}

void wait_until_accepting(std::uint16_t port)
{
    // Gives up silently after 500 tries, about 10 seconds of sleeping; the next connect then
    // throws.
    for (int attempt = 0; attempt < 500 && !try_connect(port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// http_port_ must stay declared before server: members are initialised in that order, and the
// lambda reads the port.
HttpServerProcess::HttpServerProcess(const std::filesystem::path& directory, std::vector<std::string> extra_arguments)
    : http_port_(free_port()), server(directory, [&] {
          extra_arguments.insert(extra_arguments.begin(), {"-w", std::to_string(http_port_)});
          return extra_arguments;
      }())
{
    wait_until_accepting(http_port_);
}

} // namespace tts::test
