// The synthesis server: serves text-to-speech requests over TCP, or, with "-rf",
// writes a file of random bytes.

#include "connection/server_stopping.h"
#include "http/access_token.h"
#include "http/http_server.h"
#include "logging/request_log.h"
#include "program/child_reaper.h"
#include "program/command_line.h"
#include "program/random_file.h"
#include "program/resource_limits.h"
#include "program/service_notifier.h"
#include "program/settings_search.h"
#include "server/line_server.h"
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
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

namespace {

// Character classification follows a single-byte Cyrillic code page when the system has
// one; every other category, numbers above all, stays "C" so that voice files' numbers
// are read with a decimal point.
constexpr const char* character_locale = "ru_RU.CP1251";

// How long a stopping server gives the answers of requests cut short to reach their
// clients, and those requests to unwind, before it ends.
constexpr std::chrono::seconds stop_flush_limit{2};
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

// Closes the loop once every connection has closed; calls `overdue` instead if some are
// still open at `deadline`.
void finish_when_drained(boost::asio::steady_timer& timer, const tts::OpenConnections& connections,
                         boost::asio::io_context& io, std::chrono::steady_clock::time_point deadline,
                         const std::function<void()>& overdue)
{
    if (connections.all.open() == 0)
        return io.stop();
    if (std::chrono::steady_clock::now() >= deadline)
        return overdue();
    timer.expires_after(stop_poll_interval);
    timer.async_wait([&timer, &connections, &io, deadline, overdue](const boost::system::error_code& error) {
        if (!error)
            finish_when_drained(timer, connections, io, deadline, overdue);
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
    const tts::RenderSettings rendering{.config_path = tts::locate_beside_program("config.cf", invocation_path),
                                        .default_voice = command_line.default_voice};
    const std::string festival_dir = tts::locate_beside_program("festival", invocation_path);
    const std::size_t workers = command_line.workers.value_or(tts::default_workers());
    const std::size_t memory_budget = command_line.memory_budget_mib
                                          ? *command_line.memory_budget_mib * bytes_per_mib
                                          : tts::default_memory_budget();
    // More connections than the descriptor limit leaves room for would take the descriptors
    // requests need (configuration and voice files, Festival pipes): "-c" only lowers the cap.
    // One Festival process per worker for long analyses, and one more kept for short texts.
    const std::size_t festival_processes = workers + 1;
    const std::size_t connection_room = tts::default_max_connections(descriptor_limit, festival_processes);
    const std::size_t max_connections =
        std::min(command_line.max_connections.value_or(connection_room), connection_room);
    const std::size_t front_ends = 1 + (command_line.http_port ? 1 : 0) + (command_line.wyoming_port ? 1 : 0);
    const auto front_end = [&](std::uint16_t port) {
        return tts::FrontEndSettings{.listen_address = command_line.listen_address,
                                     .port = port,
                                     .max_connections = max_connections,
                                     .own_max_connections =
                                         tts::front_end_connection_limit(max_connections, front_ends)};
    };
    const tts::FrontEndSettings line_settings = front_end(command_line.port);
    const std::chrono::seconds line_idle_timeout(command_line.connection_idle_seconds.value_or(0));
    try {
        // An unreadable token file stops the start before anything listens.
        const tts::HttpSettings http_settings{
            .front_end = front_end(command_line.http_port.value_or(0)),
            .rendering = rendering,
            .token = command_line.token_file.empty() ? std::string()
                                                     : tts::read_access_token(command_line.token_file)};
        const tts::FrontEndSettings wyoming_settings = front_end(command_line.wyoming_port.value_or(0));
        boost::asio::io_context io;
        tts::FestivalPoolSettings festival{.max_processes = festival_processes,
                                           .spare_lent_limit = std::thread::hardware_concurrency(),
                                           .spares_ahead = 1};
        if (command_line.festival_idle_seconds)
            festival.idle_limit = std::chrono::seconds(*command_line.festival_idle_seconds);
        tts::SpeechServices services(festival, festival_dir);
        // The configuration's voices load and its Festival processes start in the
        // background; a request that comes meanwhile waits only for what it needs.
        services.warm.warm_up(rendering.config_path, rendering.default_voice);
        tts::RequestScheduler scheduler({workers, memory_budget});
        tts::RequestLog log(command_line.verbose);
        tts::RequestStats stats;
        const tts::OpenConnections connections;
        const tts::ChildReaper reaper(io);
        tts::LineServer server(io, line_settings, rendering, line_idle_timeout, services, scheduler, log, stats,
                               connections);
        log.note("tts-server listening on " + command_line.listen_address + ":" + std::to_string(server.port()) +
                 " (line protocol); workers " + std::to_string(workers) + ", memory budget " +
                 std::to_string(memory_budget / bytes_per_mib) + " MiB, connections at most " +
                 std::to_string(max_connections) + ", configuration " +
                 (rendering.config_path.empty() ? std::string("(none found)") : rendering.config_path));
        std::optional<tts::HttpServer> http_server;
        if (command_line.http_port) {
            http_server.emplace(io, http_settings, services, scheduler, log, stats, connections);
            log.note("tts-server listening on " + command_line.listen_address + ":" +
                     std::to_string(http_server->port()) + " (HTTP)");
        }
        std::optional<tts::WyomingServer> wyoming_server;
        if (command_line.wyoming_port) {
            wyoming_server.emplace(io, wyoming_settings, rendering, services, scheduler, log, stats, connections);
            log.note("tts-server listening on " + command_line.listen_address + ":" +
                     std::to_string(wyoming_server->port()) + " (Wyoming)");
        }
        // SIGTERM or SIGINT stops the server cleanly: no more connections are accepted,
        // requests in progress are finished and answered for the grace time; those still
        // running then are cut short, their clients told so; then the loop ends and the
        // Festival processes are told to quit. The exit status says whether every
        // request finished.
        const std::chrono::seconds grace = command_line.stop_grace_seconds
                                               ? std::chrono::seconds(*command_line.stop_grace_seconds)
                                               : tts::default_stop_grace;
        std::size_t cut_short = 0;
        boost::asio::steady_timer ready_timer(io);
        announce_when_ready(ready_timer, services, notifier, log);
        boost::asio::signal_set stop_signals(io, SIGTERM, SIGINT);
        boost::asio::steady_timer drain_timer(io);
        stop_signals.async_wait([&](const boost::system::error_code& error, int) {
            if (error)
                return;
            services.readiness.mark_stopping();
            ready_timer.cancel();
            notifier.stopping();
            log.note("stopping: finishing the requests in progress");
            server.stop();
            if (http_server)
                http_server->stop();
            if (wyoming_server)
                wyoming_server->stop();
            finish_when_drained(drain_timer, connections, io, std::chrono::steady_clock::now() + grace, [&] {
                cut_short = server.abort() + (http_server ? http_server->abort() : 0) +
                            (wyoming_server ? wyoming_server->abort() : 0);
                log.note("stopping: " + std::to_string(cut_short) + " requests cut short");
                finish_when_drained(drain_timer, connections, io, std::chrono::steady_clock::now() + stop_flush_limit,
                                    [&io] { io.stop(); });
            });
        });
        io.run();
        scheduler.stop();
        const int status = cut_short > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
        // A request cut short unwinds at its next slice boundary; one that does not in
        // time cannot be interrupted: leave without waiting for it (its Festival process
        // ends with its closed pipes).
        if (!scheduler.wait_idle_until(std::chrono::steady_clock::now() + stop_flush_limit))
            std::_Exit(status);
        return status;
    } catch (const std::exception& error) {
        std::cerr << "Exception: " << error.what() << "\n";
        return 1;
    }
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
