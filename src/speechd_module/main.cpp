// sd_tts: a speech-dispatcher output module that speaks through the server's HTTP event
// stream. speech-dispatcher starts it with the path of its configuration file.

#include "speechd_module/module_config.h"
#include "speechd_module/module_log.h"
#include "speechd_module/module_output.h"
#include "speechd_module/module_session.h"
#include "speechd_module/server_endpoint.h"

#include <csignal>
#include <iostream>
#include <optional>
#include <unistd.h>

// Sets the module up and hands standard input to a session, whose result is the exit status. A
// configuration or server URL that cannot be used does not end the program: the error is logged
// and given to the session.
int main(int argc, char** argv)
{
    using namespace tts::speechd;
    // A write to a pipe whose reader has gone then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    ModuleLog log;
    ModuleOutput output(STDOUT_FILENO);
    ModuleConfig config;
    ServerEndpoint endpoint;
    std::optional<std::string> setup_error;
    try {
        // Started without a path, the module goes on with the default ModuleConfig.
        if (argc >= 2)
            config = read_module_config(argv[1]);
        for (const std::string& line : config.ignored_lines)
            log.write(ModuleLog::messages, "configuration line ignored: " + line);
        endpoint = parse_server_url(config.server_url);
    } catch (const std::exception& error) {
        setup_error = error.what();
        log.write(ModuleLog::errors, error.what());
    }
    ModuleSession session(std::move(config), std::move(endpoint), std::move(setup_error), output, log);
    return session.run(std::cin);
}
