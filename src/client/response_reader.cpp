/*
 * Turns the byte stream of one socket into whole responses. Each public read takes a line through
 * read_line and passes it to throw_if_error before checking its shape, so a server's error is not
 * mistaken for a malformed response. All reads share buffer_, which may hold bytes beyond the line
 * just returned; they belong to the sound that follows or to the next response, so they must be
 * used before the socket is read again.
 */
#include "client/response_reader.h"

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace tts {

namespace {

// Longest response line accepted (voice lists and error messages are far shorter).
constexpr std::size_t max_line_size = std::size_t{1} << 20;

constexpr std::string_view ok_word = "ok";
constexpr std::string_view ok_prefix = "ok ";
constexpr std::string_view error_prefix = "error ";

// The number must fill the whole text: an empty string, "12x" and a value beyond 64 bits all
// throw. The limit is checked here, before read_sound allocates, so 1073741825 is refused without
// reserving that memory.
std::size_t parse_sound_size(std::string_view digits)
{
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc{} || end != digits.data() + digits.size())
        throw ProtocolError("bad sound size in response: \"ok " + std::string(digits) + "\"");
    if (size > max_sound_size)
        throw ProtocolError("sound size " + std::string(digits) + " exceeds the limit of "
            + std::to_string(max_sound_size) + " bytes");
    return static_cast<std::size_t>(size);
}

void throw_if_error(const std::string& line)
{
    if (line.starts_with(error_prefix))
        throw ServerError(line);
}

[[noreturn]] void throw_unexpected(const std::string& line)
{
    throw ProtocolError("unexpected response: \"" + line + "\"");
}

} // namespace

ResponseReader::ResponseReader(boost::asio::ip::tcp::socket& socket)
    : socket_(socket), buffer_(max_line_size)
{
}

std::string ResponseReader::read_line()
{
    boost::system::error_code error;
    const std::size_t length = boost::asio::read_until(socket_, buffer_, '\n', error);
    if (error == boost::asio::error::not_found)
        throw ProtocolError("response line longer than " + std::to_string(max_line_size) + " bytes");
    if (error == boost::asio::error::eof)
        throw ProtocolError("the server closed the connection");
    if (error)
        throw boost::system::system_error(error);
    // The length counts the line feed: for "ok\n" it is 3, so two characters are copied and three
    // consumed. Whatever was received after them stays buffered.
    std::string line(boost::asio::buffers_begin(buffer_.data()),
        boost::asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(length - 1));
    buffer_.consume(length);
    return line;
}

std::string ResponseReader::read_ok_line()
{
    const std::string line = read_line();
    throw_if_error(line);
    if (line == ok_word)
        return {};
    if (!line.starts_with(ok_prefix))
        throw_unexpected(line);
    return line.substr(ok_prefix.size());
}

void ResponseReader::read_plain_ok()
{
    const std::string line = read_line();
    throw_if_error(line);
    if (line != ok_word)
        throw_unexpected(line);
}

std::string ResponseReader::read_sound()
{
    const std::string line = read_line();
    throw_if_error(line);
    if (!line.starts_with(ok_prefix))
        throw_unexpected(line);
    const std::size_t size = parse_sound_size(std::string_view(line).substr(ok_prefix.size()));

    std::string sound(size, '\0');
    // Part of the sound may have arrived with its line. With a size of 5000 and 1200 bytes
    // buffered, 1200 are copied and 3800 read from the socket; with 6000 buffered, the last 1000
    // stay for the next response.
    const std::size_t buffered = std::min(size, buffer_.size());
    boost::asio::buffer_copy(boost::asio::buffer(sound.data(), buffered), buffer_.data());
    buffer_.consume(buffered);

    boost::system::error_code error;
    boost::asio::read(socket_, boost::asio::buffer(sound.data() + buffered, size - buffered), error);
    if (error == boost::asio::error::eof)
        throw ProtocolError("the server closed the connection within a sound of " + std::to_string(size)
            + " bytes");
    if (error)
        throw boost::system::system_error(error);
    return sound;
}

} // namespace tts
