# The "rhvoice" transcription mode needs RHVoice's core library. RHVoice does not install
# its core headers, so the build is pointed at an RHVoice source tree in which the core
# library has been built: cmake -DRHVOICE_ROOT=/path/to/RHVoice. Without it, requests in
# that mode are answered with an error saying the support is missing.
set(RHVOICE_ROOT "" CACHE PATH "RHVoice source tree with a built core library (enables the rhvoice mode)")

if(NOT RHVOICE_ROOT)
  target_sources(tts_transcription PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rhvoice_unavailable.cpp)
  return()
endif()

find_path(RHVOICE_INCLUDE_DIR core/engine.hpp PATHS ${RHVOICE_ROOT}/src/include NO_DEFAULT_PATH)
# Header-only libraries the core headers include, bundled in the tree.
find_path(RHVOICE_RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp
  PATHS ${RHVOICE_ROOT}/src/third-party/rapidxml NO_DEFAULT_PATH)
find_path(RHVOICE_UTF8_INCLUDE_DIR utf8.h PATHS ${RHVOICE_ROOT}/src/third-party/utf8 NO_DEFAULT_PATH)
# Build folders of RHVoice's CMake build (build/src/core) and of its SCons build
# (build/linux/core); RHVOICE_CORE_LIBRARY may also be set to the library file itself.
find_library(RHVOICE_CORE_LIBRARY RHVoice_core
  PATHS ${RHVOICE_ROOT}
  PATH_SUFFIXES build/src/core build/linux/core src/core
  NO_DEFAULT_PATH)
# RHVoice's configure step writes core/config.h next to the headers, which need it.
if(NOT RHVOICE_INCLUDE_DIR OR NOT EXISTS "${RHVOICE_INCLUDE_DIR}/core/config.h"
   OR NOT RHVOICE_RAPIDXML_INCLUDE_DIR OR NOT RHVOICE_UTF8_INCLUDE_DIR OR NOT RHVOICE_CORE_LIBRARY)
  message(FATAL_ERROR "RHVOICE_ROOT=${RHVOICE_ROOT} is not an RHVoice source tree with a configured "
    "src/include/core/config.h and a built RHVoice_core library "
    "(include: ${RHVOICE_INCLUDE_DIR}, library: ${RHVOICE_CORE_LIBRARY})")
endif()
message(STATUS "RHVoice transcription: ${RHVOICE_CORE_LIBRARY}")
target_compile_definitions(tts_transcription PUBLIC TTS_HAVE_RHVOICE)

add_library(RHVoice::core SHARED IMPORTED GLOBAL)
set_target_properties(RHVoice::core PROPERTIES IMPORTED_LOCATION "${RHVOICE_CORE_LIBRARY}")

# Only the analyzer sees RHVoice's headers (as system headers: their warnings are not
# ours), so its bundled utf8.h cannot shadow the system utf8cpp in the rest of the code.
set(rhvoice_analyzer_source ${CMAKE_CURRENT_LIST_DIR}/rhvoice_analyzer.cpp)
target_sources(tts_transcription PRIVATE ${rhvoice_analyzer_source})
set(rhvoice_include_options "")
foreach(directory IN ITEMS
    ${RHVOICE_INCLUDE_DIR} ${RHVOICE_RAPIDXML_INCLUDE_DIR} ${RHVOICE_UTF8_INCLUDE_DIR})
  list(APPEND rhvoice_include_options -isystem ${directory})
endforeach()
set_source_files_properties(${rhvoice_analyzer_source} TARGET_DIRECTORY tts_transcription PROPERTIES
  COMPILE_OPTIONS "${rhvoice_include_options}")
# RHVoice's core library exports its own modified copy of hts_engine under the same symbol
# names. Whichever library comes first in the program's search order serves every call,
# so RHVoice's must come after hts_engine's: made a dependency of hts_engine's target, it
# is linked after hts_engine wherever hts_engine is, and so with every room that links
# hts_engine. The text analysis itself never calls into hts_engine.
set_property(TARGET HTSEngine::HTSEngine APPEND PROPERTY INTERFACE_LINK_LIBRARIES RHVoice::core)
