#pragma once
// Test support for the server's load and fault tests: the server process running in a
// fresh runtime folder, and the check that clients that have gone left nothing behind.

#include "support/runtime_folder.h"
#include "support/protocol_client.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tts::test {

class ServerFixture : public testing::Test {
protected:
    explicit ServerFixture(FestivalKind kind);

    // Once the clients have gone and the idle Festival processes above the floor have quit
    // (the server keeps them `festival_idle_seconds`): the server holds no more descriptors
    // than before any came, and no child process, running or ended, but the Festival
    // processes it keeps, one per script of the configuration.
    void expect_resources_released();

    static constexpr const char* festival_idle_seconds = "1";

    RuntimeFolder runtime;
    ServerProcess server;
    // The Festival processes an idle server keeps: one per script of the configuration.
    const std::size_t kept_processes;

private:
    std::size_t idle_descriptors = 0;
};

} // namespace tts::test
