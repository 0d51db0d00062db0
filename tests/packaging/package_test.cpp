// The Debian package, built by cpack from the normal build directory and unpacked with
// dpkg-deb into a temporary root: it depends on the Debian packages that provide what the
// server needs at run time; the service started as its unit says (the set-up step, then
// the server in its state directory with the options of the package's environment file,
// all from the unpacked tree) answers "voice-list", speaks a sentence through the
// package's tts-festival and answers HTTP, MaryTTS clients' own default voice names included; and its maintainer scripts, run by dpkg
// installing into an empty root, enable the service, respect an administrator's disabling
// on upgrade and clean up on purge.

#include "unit_file.h"
#include "support/test_data.h"

#include "../server/spoken_answer.h"
#include "support/child_process.h"
#include "support/protocol_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time for the server to end on SIGTERM.
constexpr auto stop_limit = 30s;

// Debian packages the server needs besides the shared libraries it links: Festival and
// the voices the set-up step and the voices' scripts use.
const std::vector<std::string> runtime_packages = {
    "libhtsengine1", "libsndfile1", "festival", "festvox-us-slt-hts", "festival-ca", "festvox-ca-ona-hts",
};

// The package's private library folder (RHVoice's core library, in a build with RHVoice).
const fs::path private_library_dir = "usr/lib/tts-server";

// Prints, on standard error, the Debian package of every shared library the program named
// by $1 links directly, except those the package carries itself in folder $2.
const std::string library_packages_script = R"(
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for library in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    [ -e "$2/$library" ] && continue
    dpkg -S "*/$multiarch/$library" | head -n 1 | cut -d: -f1
done >&2
)";

using test::lines_of;

// The package names of a control file's Depends field, without versions.
std::set<std::string> depended_packages(const std::string& control)
{
    const std::string field = "Depends: ";
    std::set<std::string> names;
    for (const std::string& line : lines_of(control)) {
        if (!line.starts_with(field))
            continue;
        std::istringstream entries(line.substr(field.size()));
        for (std::string entry; std::getline(entries, entry, ',');) {
            std::istringstream words(entry);
            std::string name;
            words >> name;
            names.insert(name);
        }
    }
    return names;
}

struct HttpAnswer {
    std::string status_line;
    std::string body;
};

// GET `target` on 127.0.0.1:`port` in a connection of its own; the body by its Content-Length.
HttpAnswer http_get(std::uint16_t port, const std::string& target)
{
    test::ProtocolClient http(port);
    http.set_receive_timeout(std::chrono::seconds(60));
    http.send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    HttpAnswer answer{http.read_line(), {}};
    const std::string length_field = "content-length:";
    std::size_t length = 0;
    for (std::string line = http.read_line(); line != "\r\n"; line = http.read_line()) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.starts_with(length_field))
            length = std::stoul(lower.substr(length_field.size()));
    }
    answer.body = http.read_bytes(length);
    return answer;
}

class DebianPackage : public testing::Test {
protected:
    void SetUp() override
    {
        // The installed set-up step must find the installed server by itself.
        ::unsetenv("TTS_SERVER");
        const fs::path output = directory.path() / "cpack";
        fs::create_directories(output);
        const test::ProcessResult build = test::run_process(
            TTS_CPACK_COMMAND, {"-G", "DEB", "--config", TTS_BINARY_DIR "/CPackConfig.cmake", "-B", output.string()},
            output);
        ASSERT_EQ(build.exit_status, 0) << build.standard_error;
        for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
            if (entry.path().extension() == ".deb")
                package = entry.path();
        }
        ASSERT_FALSE(package.empty()) << "cpack made no .deb file";
        unpack("-x", root());
        unpack("-e", control_dir());
    }

    void unpack(const std::string& what, const fs::path& destination)
    {
        const test::ProcessResult result =
            test::run_process("dpkg-deb", {what, package.string(), destination.string()}, directory.path());
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    }

    fs::path root() const { return directory.path() / "root"; }
    fs::path control_dir() const { return directory.path() / "control"; }

    // A command of the unit with its programs taken from the unpacked tree.
    std::vector<std::string> unpacked_command(const test::UnitFile& unit, const std::string& key,
                                              const fs::path& state_root,
                                              const test::Environment& environment = {}) const
    {
        std::vector<std::string> command = unit.command(key, state_root, environment);
        for (std::string& word : command) {
            if (word.starts_with("/usr/"))
                word = root().string() + word;
        }
        return command;
    }

    test::TempDir directory;
    fs::path package;
};

TEST_F(DebianPackage, DependsOnTheDebianPackagesOfEverythingTheServerUses)
{
    const std::set<std::string> depends = depended_packages(test::read_file(control_dir() / "control"));
    for (const std::string& name : runtime_packages)
        EXPECT_TRUE(depends.contains(name)) << name;
    for (const std::string& name : depends)
        EXPECT_FALSE(name.ends_with("-dev")) << name << " is a build dependency";

    // The server and the Festival program its runtime folder runs (linked with the
    // Edinburgh Speech Tools' shared libraries).
    for (const char* program : {"usr/bin/tts-server", "usr/libexec/tts-server/tts-festival"}) {
        const test::ProcessResult libraries = test::run_process(
            "/bin/bash",
            {"-c", library_packages_script, "bash", (root() / program).string(), (root() / private_library_dir).string()},
            directory.path());
        ASSERT_EQ(libraries.exit_status, 0) << libraries.standard_error;
        const std::vector<std::string> needed = lines_of(libraries.standard_error);
        EXPECT_FALSE(needed.empty()) << program;
        for (const std::string& name : needed)
            EXPECT_TRUE(depends.contains(name)) << "a library of " << program << " comes from " << name;
    }
}

// RHVoice's core library, which no Debian package provides, travels in the package of a
// build with RHVoice, where the installed server finds it by itself; a build without
// RHVoice carries no library.
TEST_F(DebianPackage, CarriesRhvoiceLibraryOnlyWhenTheServerLinksIt)
{
#ifdef TTS_HAVE_RHVOICE
    const fs::path library = root() / private_library_dir / "libRHVoice_core.so.1";
    ASSERT_TRUE(fs::exists(library));
    // The dynamic loader lists where each library comes from when asked to trace the
    // program instead of running it.
    const test::ProcessResult trace =
        test::run_process("/bin/bash", {"-c", "LD_TRACE_LOADED_OBJECTS=1 \"$1\" >&2", "bash",
                                        (root() / "usr/bin/tts-server").string()},
                          directory.path());
    ASSERT_EQ(trace.exit_status, 0) << trace.standard_error;
    const std::string arrow = "libRHVoice_core.so.1 => ";
    std::string resolved;
    for (const std::string& line : lines_of(trace.standard_error))
        if (const std::size_t at = line.find(arrow); at != std::string::npos)
            resolved = line.substr(at + arrow.size(), line.rfind(" (") - at - arrow.size());
    ASSERT_FALSE(resolved.empty()) << trace.standard_error;
    EXPECT_EQ(fs::weakly_canonical(resolved), fs::weakly_canonical(library)) << trace.standard_error;
#else
    EXPECT_FALSE(fs::exists(root() / private_library_dir));
#endif
}

// The package carries its licence in Debian's machine-readable copyright format (in a
// build with RHVoice also the licences of RHVoice's core library, as RHVoice's files state
// them) and a changelog, and lintian, Debian's package checker, finds no error in it.
TEST_F(DebianPackage, CarriesItsCopyrightAndChangelogAndLintianFindsNoError)
{
    const fs::path documentation = root() / "usr/share/doc/tts-server";
    const std::string copyright = test::read_file(documentation / "copyright");
    EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright;
    // Every file of the project is under the licence in LICENSE, whose holder and text the
    // copyright file gives (each line of the text indented by one blank).
    const std::vector<std::string> licence = lines_of(test::read_file(fs::path(TTS_SOURCE_DIR) / "LICENSE"));
    const auto holder = std::find_if(licence.begin(), licence.end(),
                                     [](const std::string& line) { return line.starts_with("Copyright (c) "); });
    ASSERT_NE(holder, licence.end());
    EXPECT_NE(copyright.find("Files: *\nCopyright: " + holder->substr(14) + "\nLicense: Expat\n"), std::string::npos)
        << copyright;
    const auto notice = std::find_if(holder, licence.end(),
                                     [](const std::string& line) { return line.starts_with("Permission"); });
    ASSERT_NE(notice, licence.end());
    std::string licence_body = "License: Expat\n";
    for (auto line = notice; line != licence.end(); ++line)
        licence_body += line->empty() ? " .\n" : " " + *line + "\n";
    EXPECT_TRUE(copyright.ends_with(licence_body)) << copyright;
#ifdef TTS_HAVE_RHVOICE
    // RHVoice's core library: its own code under the LGPL, its modified hts_engine under
    // the GPL on the original's BSD terms, the bundled headers under the Boost licence.
    const std::string rhvoice_files = "Files: " + private_library_dir.string() + "/*\n";
    ASSERT_NE(copyright.find(rhvoice_files), std::string::npos) << copyright;
    for (const std::string expected : {"License: LGPL-2.1+ and GPL-2+ and BSD-3-clause and BSL-1.0\n",
                                       "Olga Yakovleva", "Nagoya Institute of Technology",
                                       " GNU Lesser General Public License", " Redistribution and use in source",
                                       " Boost Software License", "/usr/share/common-licenses/LGPL-2.1"})
        EXPECT_NE(copyright.find(expected), std::string::npos) << expected;
#else
    EXPECT_EQ(copyright.find(private_library_dir.string()), std::string::npos) << copyright;
#endif

    // The changelog's latest entry is of the package's version.
    const test::ProcessResult changelog = test::run_process(
        "/bin/bash", {"-c", "gzip -dc \"$1\" >&2", "bash", (documentation / "changelog.Debian.gz").string()},
        directory.path());
    ASSERT_EQ(changelog.exit_status, 0) << changelog.standard_error;
    std::string version;
    for (const std::string& line : lines_of(test::read_file(control_dir() / "control")))
        if (line.starts_with("Version: "))
            version = line.substr(9);
    EXPECT_TRUE(changelog.standard_error.starts_with("tts-server (" + version + ") ")) << changelog.standard_error;

    const test::ProcessResult lintian = test::run_process(
        "/bin/bash", {"-c", "lintian --fail-on error \"$1\" >&2", "bash", package.string()}, directory.path());
    EXPECT_EQ(lintian.exit_status, 0) << lintian.standard_error;
    for (const std::string& line : lines_of(lintian.standard_error))
        EXPECT_FALSE(line.starts_with("E: ")) << line;
}

TEST_F(DebianPackage, ServiceSetsUpItsStateDirectoryAndSpeaksFromTheUnpackedTree)
{
    const test::UnitFile unit(root() / "usr/lib/systemd/system/tts-server.service");
    // What the service manager does before the first start: the state directory, empty.
    const fs::path state_root = directory.path() / "var-lib";
    fs::create_directories(state_root / unit.value("StateDirectory"));
    std::string working_directory = unit.value("WorkingDirectory");
    working_directory.replace(working_directory.find("%S"), 2, state_root.string());

    const std::vector<std::string> set_up = unpacked_command(unit, "ExecStartPre", state_root);
    const auto run_set_up = [&] {
        const std::vector<std::string> arguments(set_up.begin() + 1, set_up.end());
        return test::run_process(set_up.front(), arguments, working_directory);
    };
    const test::ProcessResult first_set_up = run_set_up();
    ASSERT_EQ(first_set_up.exit_status, 0) << first_set_up.standard_error;
    EXPECT_EQ(test::read_file(fs::path(working_directory) / "config.cf"),
              test::read_file(root() / "usr/share/tts-server/config.cf"))
        << "the service starts with the example configuration";
    // Its Festival is the package's own program.
    const std::string festival = test::read_file(fs::path(working_directory) / "festival/festival");
    EXPECT_NE(festival.find("exec '" + (root() / "usr/libexec/tts-server/tts-festival").string() + "' "),
              std::string::npos)
        << festival;

    // The server's options come from the environment file, a conffile (the speech-dispatcher
    // module's configuration is the package's other one). By default the line
    // protocol and HTTP (on MaryTTS's port) answer on this machine only.
    EXPECT_EQ(test::read_file(control_dir() / "conffiles"),
              "/etc/default/tts-server\n/etc/speech-dispatcher/modules/tts.conf\n");
    const std::string environment_entry = unit.value("EnvironmentFile");
    ASSERT_TRUE(environment_entry.starts_with("-/etc/")) << "a missing file leaves the server's own defaults";
    const fs::path environment_file = root() / environment_entry.substr(2);
    const std::vector<std::string> default_start =
        unit.command("ExecStart", state_root, test::read_environment_file(environment_file));
    EXPECT_EQ(std::vector<std::string>(default_start.begin() + 1, default_start.end()),
              (std::vector<std::string>{"-a", "127.0.0.1", "-p", "13579", "-w", "59125"}));
    // An administrator's edit (HTTP on a port that is free here) reaches the server.
    const std::uint16_t http_port = test::free_port();
    test::write_file(environment_file, "# edited\nTTS_SERVER_OPTIONS=\"-w " + std::to_string(http_port) + "\"\n");

    const std::vector<std::string> start =
        unpacked_command(unit, "ExecStart", state_root, test::read_environment_file(environment_file));
    {
        test::ServerProcess server(start.front(), working_directory, {start.begin() + 1, start.end()});
        test::ProtocolClient client = server.connect();
        const std::string voices = client.request_line("voice-list");
        EXPECT_TRUE(voices.starts_with("ok slt")) << voices;
        test::expect_spoken(client.request_sound("The package speaks."), "The package speaks.");
        test::ProtocolClient http(http_port);
        http.send("GET /api/voices HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        const std::string status_line = http.read_line();
        EXPECT_TRUE(status_line.starts_with("HTTP/1.1 200")) << status_line;
        // MaryTTS clients ask for their own default voices, which no configuration names.
        for (const std::string voice : {"cmu-slt-hsmm", "cmu-slt", "dfki-spike"}) {
            const HttpAnswer answer = http_get(http_port, "/process?INPUT_TEXT=Hello+Mary.&INPUT_TYPE=TEXT"
                                                          "&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE&LOCALE=en_US&VOICE=" + voice);
            EXPECT_TRUE(answer.status_line.starts_with("HTTP/1.1 200")) << voice << ": " << answer.status_line << answer.body;
            test::expect_wave(answer.body);
        }
        EXPECT_EQ(server.terminate(stop_limit), 0) << "the server stops cleanly on SIGTERM";
    }

    // A later start keeps what an administrator changed.
    const fs::path config = fs::path(working_directory) / "config.cf";
    const std::string edited = test::read_file(config) + "; edited by the administrator\n";
    test::write_file(config, edited);
    const test::ProcessResult second_set_up = run_set_up();
    ASSERT_EQ(second_set_up.exit_status, 0) << second_set_up.standard_error;
    EXPECT_EQ(test::read_file(config), edited);
}

TEST_F(DebianPackage, InstallingEnablesTheServiceAndPurgingRemovesItsState)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs into another root only as root";
    const fs::path system = directory.path() / "system";
    fs::create_directories(system / "var/lib/dpkg/info");
    fs::create_directories(system / "var/lib/dpkg/updates");
    test::write_file(system / "var/lib/dpkg/status", "");
    // dpkg runs the maintainer scripts outside the root with DPKG_ROOT naming it; the
    // dependencies are not installed there.
    const auto dpkg = [&](const std::vector<std::string>& action) {
        std::vector<std::string> arguments = {"--root=" + system.string(), "--force-script-chrootless",
                                              "--force-depends", "--log=/dev/null"};
        arguments.insert(arguments.end(), action.begin(), action.end());
        const test::ProcessResult result = test::run_process("dpkg", arguments, directory.path());
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    };
    const fs::path wanted = system / "etc/systemd/system/multi-user.target.wants/tts-server.service";
    const auto enabled = [&] { return fs::is_symlink(wanted); };

    dpkg({"--install", package.string()});
    EXPECT_TRUE(fs::is_regular_file(system / "usr/bin/tts-server"));
    ASSERT_TRUE(enabled()) << "the first installation enables the service";
    EXPECT_EQ(fs::read_symlink(wanted), "/usr/lib/systemd/system/tts-server.service");

    // An administrator disables the service (systemctl disable removes the link); an
    // upgrade leaves it disabled.
    fs::remove(wanted);
    dpkg({"--install", package.string()});
    EXPECT_FALSE(enabled()) << "the upgrade enabled the service again";

    // What the service leaves in its state directory (systemd's layout for a dynamic user).
    fs::create_directories(system / "var/lib/private/tts-server");
    test::write_file(system / "var/lib/private/tts-server/config.cf", "");
    fs::create_directory_symlink("private/tts-server", system / "var/lib/tts-server");
    dpkg({"--purge", "tts-server"});
    EXPECT_FALSE(fs::exists(system / "usr/bin/tts-server"));
    EXPECT_FALSE(fs::exists(system / "var/lib/private/tts-server"));
    EXPECT_FALSE(fs::is_symlink(system / "var/lib/tts-server"));
    EXPECT_FALSE(fs::exists(system / "var/lib/systemd/deb-systemd-helper-enabled/tts-server.service.dsh-also"));
}

} // namespace
} // namespace tts
