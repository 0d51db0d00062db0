// The synthesis server: serves text-to-speech requests over TCP, or, with "-rf",
// writes a file of random bytes.

#include "http/access_token.h"
#include "http/http_server.h"
#include "logging/request_log.h"
#include "platform/service_notifier.h"
#include "server/command_line.h"
#include "server/random_file.h"
#include "server/resource_limits.h"
#include "server/server_settings.h"
#include "server/settings_search.h"
#include "server/synthesis_server.h"
#include "wyoming/wyoming_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <malloc.h>

#include <algorithm>
#include <clocale>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

namespace {

// Character classification follows a single-byte Cyrillic code page when the system has
// one; every other category, numbers above all, stays "C" so that voice files' numbers
// are read with a decimal point.
constexpr const char* character_locale = "ru_RU.CP1251";

// How long a stopping server lets its requests in progress finish.
constexpr std::chrono::seconds stop_grace{10};
// How often a stopping server looks whether its connections have closed.
constexpr std::chrono::milliseconds stop_poll_interval{20};
// How often a starting server looks whether it has become ready.
constexpr std::chrono::milliseconds ready_poll_interval{20};
constexpr std::size_t bytes_per_mib = std::size_t{1} << 20;
// Blocks of at least this size are mapped on their own and go back to the system when
// freed. glibc raises its threshold after freeing such a block, and larger answers'
// sample buffers and parameter arrays would then stay in its arenas after the request.
constexpr int own_mapping_bytes = 1 << 20;

int print_usage(const std::string& error_message)
{
    std::cerr << tts::usage_text(error_message);
    return 1;
}

int run_random_file_mode(const tts::CommandLine& command_line)
{
    try {
        tts::write_random_file(command_line.random_file, command_line.chunk_count);
    } catch (const tts::RandomFileOpenError& error) {
        return print_usage(error.what());
    } catch (const std::exception& error) {
        std::cerr << "Exception: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// Closes the loop once every connection has closed or the grace time is over.
void finish_when_drained(boost::asio::steady_timer& timer, const tts::SynthesisServer& server,
                         boost::asio::io_context& io, std::chrono::steady_clock::time_point deadline)
{
    if (server.open_connections() == 0 || std::chrono::steady_clock::now() >= deadline) {
        io.stop();
        return;
    }
    timer.expires_after(stop_poll_interval);
    timer.async_wait([&timer, &server, &io, deadline](const boost::system::error_code& error) {
        if (!error)
            finish_when_drained(timer, server, io, deadline);
    });
}

// Marks the server ready, and tells the service manager, once the configuration's voices
// are loaded and its Festival scripts have warm processes.
void announce_when_ready(boost::asio::steady_timer& timer, tts::SpeechServices& services,
                         const tts::ServiceNotifier& notifier, tts::RequestLog& log)
{
    if (services.warm.warm()) {
        if (services.readiness.mark_ready()) {
            notifier.ready();
            log.note("ready: the configured voices are loaded and their Festival processes warm");
        }
        return;
    }
    timer.expires_after(ready_poll_interval);
    timer.async_wait([&timer, &services, &notifier, &log](const boost::system::error_code& error) {
        if (!error)
            announce_when_ready(timer, services, notifier, log);
    });
}

int run_server_mode(const tts::CommandLine& command_line, const std::string& invocation_path)
{
    // Taken out of the environment before any Festival process is started.
    const tts::ServiceNotifier notifier;
    const std::size_t descriptor_limit = tts::raise_descriptor_limit();
    tts::ServerSettings settings;
    settings.default_voice = command_line.default_voice;
    settings.config_path = tts::locate_beside_program("config.cf", invocation_path);
    settings.festival_dir = tts::locate_beside_program("festival", invocation_path);
    settings.listen_address = command_line.listen_address;
    settings.port = command_line.port;
    settings.workers = command_line.workers.value_or(tts::default_workers());
    settings.memory_budget = command_line.memory_budget_mib ? *command_line.memory_budget_mib * bytes_per_mib
                                                            : tts::default_memory_budget();
    if (command_line.festival_idle_seconds)
        settings.festival_idle_limit = std::chrono::seconds(*command_line.festival_idle_seconds);
    // More connections than the descriptor limit leaves room for would take the descriptors
    // requests need (configuration and voice files, Festival pipes): "-c" only lowers the cap.
    // One Festival process per worker for long analyses, and one more kept for short texts.
    const std::size_t festival_processes = settings.workers + 1;
    const std::size_t connection_room = tts::default_max_connections(descriptor_limit, festival_processes);
    settings.max_connections = std::min(command_line.max_connections.value_or(connection_room), connection_room);
    const std::size_t front_ends = 1 + (command_line.http_port ? 1 : 0) + (command_line.wyoming_port ? 1 : 0);
    const std::size_t own_max_connections = tts::front_end_connection_limit(settings.max_connections, front_ends);
    settings.own_max_connections = own_max_connections;
    if (command_line.connection_idle_seconds)
        settings.idle_timeout = std::chrono::seconds(*command_line.connection_idle_seconds);
    try {
        // An unreadable token file stops the start before anything listens.
        const std::string token =
            command_line.token_file.empty() ? std::string() : tts::read_access_token(command_line.token_file);
        boost::asio::io_context io;
        const tts::FestivalPoolSettings festival{.max_processes = festival_processes,
                                                 .spare_lent_limit = std::thread::hardware_concurrency(),
                                                 .spares_ahead = 1,
                                                 .idle_limit = settings.festival_idle_limit};
        tts::SpeechServices services(festival, settings.festival_dir);
        // The configuration's voices load and its Festival processes start in the
        // background; a request that comes meanwhile waits only for what it needs.
        services.warm.warm_up(settings.config_path, settings.default_voice);
        tts::RequestScheduler scheduler({settings.workers, settings.memory_budget});
        tts::RequestLog log(command_line.verbose);
        tts::RequestStats stats;
        tts::SynthesisServer server(io, settings, services, scheduler, log, stats);
        log.note("tts-server listening on " + settings.listen_address + ":" + std::to_string(server.port()) +
                 " (line protocol); workers " + std::to_string(settings.workers) + ", memory budget " +
                 std::to_string(settings.memory_budget / bytes_per_mib) + " MiB, connections at most " +
                 std::to_string(settings.max_connections) + ", configuration " +
                 (settings.config_path.empty() ? std::string("(none found)") : settings.config_path));
        tts::HttpSettings http_settings{.config_path = settings.config_path,
                                        .default_voice = settings.default_voice,
                                        .listen_address = settings.listen_address,
                                        .port = command_line.http_port.value_or(0),
                                        .max_connections = settings.max_connections,
                                        .own_max_connections = own_max_connections,
                                        .token = token};
        std::optional<tts::HttpServer> http_server;
        if (command_line.http_port) {
            http_server.emplace(io, http_settings, services, scheduler, log, stats, server.connection_slots());
            log.note("tts-server listening on " + settings.listen_address + ":" + std::to_string(http_server->port()) +
                     " (HTTP)");
        }
        const tts::WyomingSettings wyoming_settings{.config_path = settings.config_path,
                                                    .default_voice = settings.default_voice,
                                                    .listen_address = settings.listen_address,
                                                    .port = command_line.wyoming_port.value_or(0),
                                                    .max_connections = settings.max_connections,
                                                    .own_max_connections = own_max_connections};
        std::optional<tts::WyomingServer> wyoming_server;
        if (command_line.wyoming_port) {
            wyoming_server.emplace(io, wyoming_settings, services, scheduler, log, stats, server.connection_slots());
            log.note("tts-server listening on " + settings.listen_address + ":" +
                     std::to_string(wyoming_server->port()) + " (Wyoming)");
        }
        // SIGTERM or SIGINT stops the server cleanly: no more connections are accepted,
        // requests in progress are finished and answered (for a bounded time), then the
        // loop ends and the Festival processes are told to quit.
        boost::asio::steady_timer ready_timer(io);
        announce_when_ready(ready_timer, services, notifier, log);
        boost::asio::signal_set stop_signals(io, SIGTERM, SIGINT);
        boost::asio::steady_timer drain_timer(io);
        stop_signals.async_wait([&](const boost::system::error_code& error, int) {
            if (error)
                return;
            services.readiness.mark_stopping();
            notifier.stopping();
            const auto deadline = std::chrono::steady_clock::now() + stop_grace;
            log.note("stopping: finishing the requests in progress");
            server.stop();
            if (http_server)
                http_server->stop();
            if (wyoming_server)
                wyoming_server->stop();
            finish_when_drained(drain_timer, server, io, deadline);
        });
        io.run();
        scheduler.stop();
        // A request still running past the grace time cannot be interrupted: leave
        // without waiting for it (its Festival process ends with its closed pipes).
        if (!scheduler.wait_idle_until(std::chrono::steady_clock::now()))
            std::_Exit(0);
    } catch (const std::exception& error) {
        std::cerr << "Exception: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, character_locale);
    // A client that vanishes mid-answer must never end the server.
    std::signal(SIGPIPE, SIG_IGN);
    ::mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);

    const std::vector<std::string> arguments(argv, argv + argc);
    tts::CommandLine command_line;
    try {
        command_line = tts::parse_command_line(arguments);
    } catch (const tts::CommandLineError& error) {
        return print_usage(error.what());
    }
    if (command_line.help)
        return print_usage({});
    if (!command_line.random_file.empty())
        return run_random_file_mode(command_line);
    return run_server_mode(command_line, arguments.empty() ? std::string() : arguments[0]);
}
