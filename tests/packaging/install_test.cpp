// `cmake --install` into a temporary prefix: the programs, the set-up script, the voices'
// Festival scripts (the whole folder), the example configuration, and a systemd unit that
// names the installed programs, takes the server's options from the installed environment
// file and passes systemd's own checks.

#include "unit_file.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TTS_SOURCE_DIR;
const std::string systemd_analyze = TTS_SYSTEMD_ANALYZE;
// systemd-analyze's exposure score, times ten, above which the unit counts as too open
// (0 is fully locked down, 100 unprotected); the unit scores 14 with its hardening, 42
// without the Protect*, Private* and Restrict* settings.
constexpr const char* exposure_threshold = "20";

class InstalledTree : public testing::Test {
protected:
    void SetUp() override
    {
        const test::ProcessResult install = test::run_process(
            TTS_CMAKE_COMMAND, {"--install", TTS_BINARY_DIR, "--prefix", prefix().string()}, directory.path());
        ASSERT_EQ(install.exit_status, 0) << install.standard_error;
    }

    fs::path prefix() const { return directory.path() / "prefix"; }
    fs::path unit_path() const { return prefix() / "lib/systemd/system/tts-server.service"; }

    test::TempDir directory;
};

bool executable(const fs::path& file)
{
    return fs::is_regular_file(file) &&
           (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST_F(InstalledTree, HoldsTheProgramsTheSetUpScriptTheVoicesAndTheExampleConfiguration)
{
    for (const char* program : {"bin/tts-server", "bin/tts-client", "libexec/tts-server/setup-runtime",
                                "libexec/tts-server/tts-festival", "lib/speech-dispatcher-modules/sd_tts"})
        EXPECT_TRUE(executable(prefix() / program)) << program;
    // speech-dispatcher's module and its configuration, which points at the service's port.
    const std::string module_config = test::read_file(prefix() / "etc/speech-dispatcher/modules/tts.conf");
    EXPECT_NE(module_config.find("\nTtsServerUrl \"http://127.0.0.1:59125\""), std::string::npos) << module_config;
    test::expect_tree_installed(source_dir / "voices", prefix() / "share/tts-server/voices");

    // The example names the voices' scripts relative to the runtime folder, so it holds
    // nothing of the checkout or the build it came from.
    const std::string example = test::read_file(prefix() / "share/tts-server/config.cf");
    EXPECT_NE(example.find("name slt"), std::string::npos) << example;
    EXPECT_NE(example.find("script \"voices/en_slt/text2lab.scm\""), std::string::npos) << example;
    EXPECT_EQ(example.find(source_dir.string()), std::string::npos) << example;
    EXPECT_EQ(example.find(TTS_BINARY_DIR), std::string::npos) << example;

    // The zeroconf announcement of the Wyoming front end, for Avahi to read once enabled.
    const std::string avahi = test::read_file(prefix() / "share/tts-server/avahi/tts-server-wyoming.service");
    EXPECT_NE(avahi.find("<type>_wyoming._tcp</type>"), std::string::npos) << avahi;
    EXPECT_NE(avahi.find("<port>10200</port>"), std::string::npos) << avahi;
}

TEST_F(InstalledTree, UnitRunsTheInstalledProgramsInItsStateDirectoryAsADynamicUser)
{
    const test::UnitFile unit(unit_path());
    const fs::path state_root = "/var/lib";
    EXPECT_EQ(unit.command("ExecStartPre", state_root),
              (std::vector<std::string>{(prefix() / "libexec/tts-server/setup-runtime").string(), "--keep-config",
                                        "/var/lib/tts-server"}));
    // The options come from the environment file; unset, the server runs with its own defaults.
    EXPECT_EQ(unit.command("ExecStart", state_root), std::vector<std::string>{(prefix() / "bin/tts-server").string()});
    const fs::path environment_file = prefix() / "etc/default/tts-server";
    EXPECT_EQ(unit.value("EnvironmentFile"), "-" + environment_file.string());
    // By default both front ends answer on this machine only, HTTP on MaryTTS's port.
    EXPECT_EQ(unit.command("ExecStart", state_root, test::read_environment_file(environment_file)),
              (std::vector<std::string>{(prefix() / "bin/tts-server").string(), "-a", "127.0.0.1", "-p", "13579", "-w",
                                        "59125"}));

    const std::vector<std::pair<std::string, std::string>> settings = {
        {"StateDirectory", "tts-server"},
        {"WorkingDirectory", "%S/tts-server"},
        {"DynamicUser", "yes"},
        {"Restart", "on-failure"},
        {"NoNewPrivileges", "yes"},
        {"ProtectSystem", "strict"},
        {"PrivateTmp", "yes"},
        {"PrivateDevices", "yes"},
        {"RestrictAddressFamilies", "AF_INET AF_INET6 AF_UNIX"},
    };
    for (const auto& [key, expected] : settings)
        EXPECT_EQ(unit.value(key), expected) << key;
    // The stop signal is the default SIGTERM, on which the server ends cleanly.
    EXPECT_TRUE(unit.values("KillSignal").empty());
}

// What systemd-analyze says about the installed unit, its lines naming the unit.
std::string unit_complaints(const test::ProcessResult& result)
{
    std::istringstream lines(result.standard_error);
    std::string line;
    std::string complaints;
    while (std::getline(lines, line)) {
        if (line.find("tts-server") != std::string::npos)
            complaints += line + "\n";
    }
    return complaints;
}

TEST_F(InstalledTree, SystemdAcceptsTheUnitAndRatesItsHardening)
{
    if (systemd_analyze.empty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    const test::ProcessResult verify = test::run_process(systemd_analyze, {"verify", unit_path().string()},
                                                         directory.path());
    EXPECT_EQ(verify.exit_status, 0) << verify.standard_error;
    EXPECT_EQ(unit_complaints(verify), "");

    const test::ProcessResult security = test::run_process(
        systemd_analyze,
        {"security", "--offline=true", std::string("--threshold=") + exposure_threshold, unit_path().string()},
        directory.path());
    EXPECT_EQ(security.exit_status, 0) << "exposure above " << exposure_threshold << "\n" << security.standard_error;
}

} // namespace
} // namespace tts
