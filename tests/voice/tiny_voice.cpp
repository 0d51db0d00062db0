#include "tiny_voice.h"

#include "support/temp_dir.h"

#include <bit>
#include <string>
#include <vector>

namespace tts::test {

BigEndian& BigEndian::f(std::initializer_list<float> values)
{
    for (const float value : values)
        put(std::bit_cast<std::uint32_t>(value));
    return *this;
}

namespace {

// A tree that sends labels with "-a+" to the second pdf of `stem`, others to the first.
std::string label_question(const std::string& stem)
{
    return "QS C-a { \"*-a+*\" }\n{*}[2]\n{\n   0 C-a \"" + stem + "_s2_1\" \"" + stem + "_s2_2\"\n}\n";
}

// The start of a pdf file: the 1.03 format's msd flag and stream size, then the length.
BigEndian pdf_header(LegacyFormat format, int msd, int stream_size, int length)
{
    BigEndian out;
    if (format == LegacyFormat::v1_03)
        out.i(msd).i(stream_size);
    out.i(length);
    return out;
}

// Two lf0 leaves whose three HTK streams carry different weights (only the first voiced
// weight is kept: the first leaf is voiced, the second is not), one lpf tap and the
// windows of all streams.
void write_lf0_lpf_and_windows(const std::filesystem::path& dir, LegacyFormat format)
{
    write_file(dir / "tree-lf0.inf", label_question("lf0"));
    // Per HTK stream (1.03) or dimension (1.02) alike: mean, variance, voiced, unvoiced.
    write_file(dir / "lf0.pdf",
               pdf_header(format, 1, 3, 3)
                   .i(2)
                   .f({5.0f, 0.01f, 0.75f, 0.25f, 0.1f, 0.02f, 0.5f, 0.5f, 0.2f, 0.03f, 0.9f, 0.1f})
                   .f({4.5f, 0.04f, 0.25f, 0.75f, 0.3f, 0.05f, 1.0f, 0.0f, 0.4f, 0.06f, 0.0f, 1.0f})
                   .bytes);

    write_file(dir / "tree-lpf.inf", "{*}[2]\n   \"lpf_s2_1\"\n");
    write_file(dir / "lpf.pdf", pdf_header(format, 0, 1, 1).i(1).f({1.0f, 0.0f}).bytes);

    for (const char* stem : {"mgc", "lf0"}) {
        write_file(dir / (std::string(stem) + ".win1"), "1 1.0\n");
        write_file(dir / (std::string(stem) + ".win2"), "3 -0.5 0.0 0.5\n");
        write_file(dir / (std::string(stem) + ".win3"), "3 1.0 -2.0 1.0\n");
    }
    write_file(dir / "lpf.win1", "1 1.0\n");
}

} // namespace

void write_tiny_voice(const std::filesystem::path& dir, LegacyFormat format)
{
    const bool v103 = format == LegacyFormat::v1_03;
    write_file(dir / "tree-dur.inf", label_question("dur"));
    write_file(dir / "dur.pdf", pdf_header(format, 0, 1, 1).i(2).f({2.0f, 0.5f, 7.0f, 1.5f}).bytes);

    write_file(dir / "tree-mgc.inf", "{*}[2]\n   \"mgc_s2_1\"\n");
    BigEndian mgc = pdf_header(format, 0, 1, 6).i(1);
    if (v103)
        mgc.f({1, 0.1f, 2, 0.2f, 3, 0.3f, 4, 0.4f, 5, 0.5f, 6, 0.6f});
    else
        mgc.f({1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    write_file(dir / "mgc.pdf", mgc.bytes);
    write_lf0_lpf_and_windows(dir, format);

    BigEndian gv_mgc = pdf_header(format, 0, 1, 2).i(1);
    if (v103)
        gv_mgc.f({0.5f, 2.0f, 0.25f, 3.0f});
    else
        gv_mgc.f({0.5f, 0.25f, 2.0f, 3.0f});
    write_file(dir / "gv-mgc.pdf", gv_mgc.bytes);
    write_file(dir / "gv-lf0.pdf", pdf_header(format, 0, 1, 1).i(1).f({0.125f, 4.0f}).bytes);
    write_file(dir / "tree-gv-lf0.inf", "{*}[2]\n   \"gv_lf0_1\"\n");
}

void write_lsp_voice(const std::filesystem::path& dir, float gain)
{
    constexpr LegacyFormat format = LegacyFormat::v1_03;
    write_file(dir / "tree-dur.inf", label_question("dur"));
    write_file(dir / "dur.pdf", pdf_header(format, 0, 1, 1).i(2).f({20.0f, 0.5f, 35.0f, 1.5f}).bytes);

    // Two spectra: gain, then twelve rising frequencies in radians; the dynamic parts are 0.
    const std::vector<std::vector<float>> spectra = {
        {gain, 0.20f, 0.35f, 0.60f, 0.75f, 1.00f, 1.20f, 1.50f, 1.70f, 2.00f, 2.30f, 2.60f, 2.90f},
        {gain, 0.15f, 0.45f, 0.55f, 0.90f, 1.10f, 1.40f, 1.60f, 1.90f, 2.20f, 2.40f, 2.70f, 3.00f},
    };
    const int statics = static_cast<int>(spectra[0].size());
    write_file(dir / "tree-mgc.inf", label_question("mgc"));
    BigEndian mgc = pdf_header(format, 0, 1, 3 * statics).i(2);
    for (const std::vector<float>& spectrum : spectra) {
        for (const float mean : spectrum)
            mgc.f({mean, 0.001f});
        for (int dynamic = 0; dynamic < 2 * statics; ++dynamic)
            mgc.f({0.0f, 0.01f});
    }
    write_file(dir / "mgc.pdf", mgc.bytes);
    write_lf0_lpf_and_windows(dir, format);
}

} // namespace tts::test
