/*
 * Fills a temporary folder with what the server needs, in one of two ways chosen when the folder
 * is constructed. The fake kind links a script in as the festival program and writes config.cf
 * itself; the real kind leaves all of that to the demo's set-up script.
 */
#include "support/runtime_folder.h"

#include "support/child_process.h"

#include <cstdlib>
#include <stdexcept>

namespace tts::test {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TTS_SOURCE_DIR;

void make_fake_runtime(const fs::path& directory)
{
    const fs::path festival_dir = directory / "festival";
    fs::create_directories(festival_dir / "lib");
    // A relative link target would resolve against the link's own folder, so source_dir has to be
    // absolute.
    fs::create_symlink(source_dir / "tests" / "server" / "fake_festival.sh", festival_dir / "festival");
    write_file(directory / "config.cf", fake_festival_config(slt_voice_file));
}

void make_demo_runtime(const fs::path& directory)
{
    // The script makes the random bits files with the server under test.
    ::setenv("TTS_SERVER", TTS_SERVER_PATH, 1);
    const fs::path script = source_dir / "scripts" / "setup-demo.sh";
    const ProcessResult setup = run_process("/bin/bash", {script.string(), directory.string()}, directory);
    if (setup.exit_status != 0)
        throw std::runtime_error("setup-demo.sh failed: " + setup.standard_error);
}

} // namespace

std::string fake_festival_config(const fs::path& voice_file)
{
    return "voice\n{\n"
           "    name slt\n"
           "    data { path \"" + voice_file.string() + "\" }\n"
           "    parameters { sampling_rate 16000 fperiod 80 alpha 0.42 }\n"
           "    transcription_mode festival\n"
           "    festival { script none.scm }\n"
           "}\n";
}

RuntimeFolder::RuntimeFolder(FestivalKind kind)
{
    if (kind == FestivalKind::real)
        make_demo_runtime(path());
    else
        make_fake_runtime(path());
}

void RuntimeFolder::write_config(const std::string& contents) const
{
    // Replaces the config.cf made by the constructor as a whole; nothing is merged.
    write_file(path() / "config.cf", contents);
}

} // namespace tts::test
