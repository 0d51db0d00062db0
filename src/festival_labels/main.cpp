// tts-festival: Festival reading Scheme commands from its standard input as
// "festival --pipe" does (the same start-up, the same library folder from FESTLIBDIR,
// no prompt), with the Scheme functions of scheme_functions.h added, through which the
// voices' scripts compute their feature lines natively.
//
// usage: tts-festival [--heap <cells>] [--pipe]

#include "festival_labels/scheme_functions.h"

#include "festival.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view pipe_option = "--pipe";
constexpr std::string_view heap_option = "--heap";
constexpr const char* library_variable = "FESTLIBDIR";
constexpr int usage_status = 2;
constexpr std::string_view usage = "usage: tts-festival [--heap <cells>] [--pipe]\n";

} // namespace

int main(int argc, char** argv)
{
    int heap_cells = FESTIVAL_HEAP_SIZE;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == pipe_option)
            continue;
        if (argument == heap_option && i + 1 < argc) {
            const std::string_view cells = argv[++i];
            const auto [end, error] = std::from_chars(cells.data(), cells.data() + cells.size(), heap_cells);
            if (error == std::errc() && end == cells.data() + cells.size() && heap_cells > 0)
                continue;
        }
        std::cerr << usage;
        return usage_status;
    }
    if (const char* library = std::getenv(library_variable))
        festival_libdir = library;
    festival_initialize(TRUE, heap_cells);
    tts::define_scheme_functions();
    festival_repl(FALSE);
    return 0;
}
