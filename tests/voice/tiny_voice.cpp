#include "tiny_voice.h"

#include "support/temp_dir.h"

#include <bit>

namespace tts::test {

BigEndian& BigEndian::f(std::initializer_list<float> values)
{
    for (const float value : values)
        put(std::bit_cast<std::uint32_t>(value));
    return *this;
}

void write_tiny_voice(const std::filesystem::path& dir, LegacyFormat format)
{
    const bool v103 = format == LegacyFormat::v1_03;
    const auto header = [&](int msd, int stream_size, int length) {
        BigEndian out;
        if (v103)
            out.i(msd).i(stream_size);
        out.i(length);
        return out;
    };
    write_file(dir / "tree-dur.inf",
               "QS C-a { \"*-a+*\" }\n{*}[2]\n{\n   0 C-a \"dur_s2_1\" \"dur_s2_2\"\n}\n");
    write_file(dir / "dur.pdf", header(0, 1, 1).i(2).f({2.0f, 0.5f, 7.0f, 1.5f}).bytes);

    write_file(dir / "tree-mgc.inf", "{*}[2]\n   \"mgc_s2_1\"\n");
    BigEndian mgc = header(0, 1, 6).i(1);
    if (v103)
        mgc.f({1, 0.1f, 2, 0.2f, 3, 0.3f, 4, 0.4f, 5, 0.5f, 6, 0.6f});
    else
        mgc.f({1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    write_file(dir / "mgc.pdf", mgc.bytes);

    write_file(dir / "tree-lf0.inf",
               "QS C-a { \"*-a+*\" }\n{*}[2]\n{\n   0 C-a \"lf0_s2_1\" \"lf0_s2_2\"\n}\n");
    // Per HTK stream (1.03) or dimension (1.02) alike: mean, variance, voiced, unvoiced.
    write_file(dir / "lf0.pdf",
               header(1, 3, 3)
                   .i(2)
                   .f({5.0f, 0.01f, 0.75f, 0.25f, 0.1f, 0.02f, 0.5f, 0.5f, 0.2f, 0.03f, 0.9f, 0.1f})
                   .f({4.5f, 0.04f, 0.25f, 0.75f, 0.3f, 0.05f, 1.0f, 0.0f, 0.4f, 0.06f, 0.0f, 1.0f})
                   .bytes);

    write_file(dir / "tree-lpf.inf", "{*}[2]\n   \"lpf_s2_1\"\n");
    write_file(dir / "lpf.pdf", header(0, 1, 1).i(1).f({1.0f, 0.0f}).bytes);

    for (const char* stem : {"mgc", "lf0"}) {
        write_file(dir / (std::string(stem) + ".win1"), "1 1.0\n");
        write_file(dir / (std::string(stem) + ".win2"), "3 -0.5 0.0 0.5\n");
        write_file(dir / (std::string(stem) + ".win3"), "3 1.0 -2.0 1.0\n");
    }
    write_file(dir / "lpf.win1", "1 1.0\n");

    BigEndian gv_mgc = header(0, 1, 2).i(1);
    if (v103)
        gv_mgc.f({0.5f, 2.0f, 0.25f, 3.0f});
    else
        gv_mgc.f({0.5f, 0.25f, 2.0f, 3.0f});
    write_file(dir / "gv-mgc.pdf", gv_mgc.bytes);
    write_file(dir / "gv-lf0.pdf", header(0, 1, 1).i(1).f({0.125f, 4.0f}).bytes);
    write_file(dir / "tree-gv-lf0.inf", "{*}[2]\n   \"gv_lf0_1\"\n");
}

} // namespace tts::test
