#include "server_fixture.h"

#include "support/process_probe.h"

namespace tts::test {
namespace {

using namespace std::chrono_literals;

// Time for Festival children to quit and connections to close after the clients left.
constexpr auto release_limit = 20s;
// Festival processes an idle server keeps, one per script of its configuration: the demo's
// two voices (slt and ona) have a script each, the fake configuration one.
std::size_t floor_processes(FestivalKind kind) { return kind == FestivalKind::real ? 2 : 1; }

} // namespace

ServerFixture::ServerFixture(FestivalKind kind)
    : runtime(kind), server(runtime.path(), {"-f", festival_idle_seconds}), kept_processes(floor_processes(kind))
{
    // Counted while one client is connected (the server has accepted and closed the
    // connection that found it ready) and the warm Festival process runs.
    ProtocolClient client = server.connect();
    client.request_line("voice-list");
    EXPECT_TRUE(eventually([&] { return child_processes(server.pid()).size() == kept_processes; }, release_limit));
    idle_descriptors = descriptor_count(server.pid()) - 1;
}

void ServerFixture::expect_resources_released()
{
    const pid_t pid = server.pid();
    EXPECT_TRUE(eventually([&] { return descriptor_count(pid) <= idle_descriptors; }, release_limit))
        << descriptor_count(pid) << " descriptors open, " << idle_descriptors << " before";
    EXPECT_TRUE(eventually([&] { return child_processes(pid).size() == kept_processes; }, release_limit))
        << child_processes(pid).size() << " child processes left";
}

} // namespace tts::test
