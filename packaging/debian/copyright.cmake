# Writes the package's copyright file in Debian's machine-readable format: the project's
# own licence, taken from LICENSE, and in a build with RHVoice the licences of RHVoice's
# core library that the package carries, as the notices in RHVoice's own source files
# state them (read from RHVOICE_ROOT when the build is configured, so that no text of
# RHVoice's is kept here).
#
# tts_write_copyright(<output file> <maintainer>)

set(tts_copyright_format "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
# Stands for ";" while text is split into a CMake list of lines.
set(tts_semicolon "<semicolon>")

# `text` as the continuation lines of a field: each line indented by one blank, blank
# lines written as " ." (runs of them as one), trailing blanks dropped.
function(tts_field_body text out)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}\n")
  string(REGEX REPLACE "\n\n+" "\n\n" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

# The lines of `file` as a CMake list (";" in them stands in as tts_semicolon).
function(tts_file_lines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "${tts_semicolon}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The holder and years of LICENSE's copyright line, and its licence text: everything from
# its permission notice on.
function(tts_project_licence holder_out text_out)
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  string(FIND "${licence}" "Permission is hereby granted" start)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)" OR start LESS 0)
    message(FATAL_ERROR "LICENSE holds no copyright line or no permission notice")
  endif()
  set(${holder_out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(SUBSTRING "${licence}" ${start} -1 text)
  set(${text_out} "${text}" PARENT_SCOPE)
endfunction()

# The text of the comments at the head of a C or C++ file (after its include guard, up to
# its first line of code), without their comment marks and the frames some notices are
# drawn in.
function(tts_leading_comment file out)
  tts_file_lines("${file}" lines)
  set(text "")
  set(in_block FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" stripped)
    if(text STREQUAL "" AND stripped MATCHES "^#")
      continue()
    endif()
    if(NOT in_block)
      if(stripped MATCHES "^/\\*")
        set(in_block TRUE)
      elseif(NOT stripped MATCHES "^//" AND NOT stripped STREQUAL "")
        break()
      endif()
    endif()
    if(stripped MATCHES "\\*/$")
      set(in_block FALSE)
    endif()
    string(REGEX REPLACE "^ *(/\\*+|//) ?" "" line "${line}")
    string(REGEX REPLACE " *\\*+/ *$" "" line "${line}")
    string(REGEX REPLACE "^ *\\* ?" "" line "${line}")
    string(REGEX REPLACE " *\\*$" "" line "${line}")
    string(REGEX REPLACE "^ *-+ *$" "" line "${line}")
    string(APPEND text "${line}\n")
  endforeach()
  string(REPLACE "${tts_semicolon}" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The leading comment of `file`, which must say `expected` (else the notice has changed
# and the copyright file must be looked at again).
function(tts_notice file expected out)
  tts_leading_comment("${file}" text)
  string(FIND "${text}" "${expected}" found)
  if(found LESS 0)
    message(FATAL_ERROR "${file} no longer says \"${expected}\": check the licence of RHVoice's core library "
      "before packaging it")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The copyright holders of the leading comments of `files`, one line each with the first
# and last year any of the files names for it. A holder is what follows "Copyright" and
# its years, or an indented line that starts with years below a Copyright line.
function(tts_copyright_holders files out)
  set(holders "")
  foreach(file IN LISTS files)
    tts_leading_comment("${file}" text)
    string(REPLACE ";" "${tts_semicolon}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(below_copyright FALSE)
    foreach(line IN LISTS lines)
      set(statement "")
      if(line MATCHES "Copyright *(\\([cC]\\))? *([0-9].*)$")
        set(statement "${CMAKE_MATCH_2}")
        set(below_copyright TRUE)
      elseif(below_copyright AND line MATCHES "^  +([0-9][0-9][0-9][0-9].*)$")
        set(statement "${CMAKE_MATCH_1}")
      endif()
      if(statement MATCHES "^([0-9 ,-]+)(.+)$")
        set(years_text "${CMAKE_MATCH_1}")
        string(STRIP "${CMAKE_MATCH_2}" holder)
        string(MAKE_C_IDENTIFIER "${holder}" id)
        if(NOT holder IN_LIST holders)
          list(APPEND holders "${holder}")
          set(first_${id} 9999)
          set(last_${id} 0)
        endif()
        string(REGEX MATCHALL "[0-9][0-9][0-9][0-9]" years "${years_text}")
        foreach(year IN LISTS years)
          if(year LESS first_${id})
            set(first_${id} ${year})
          endif()
          if(year GREATER last_${id})
            set(last_${id} ${year})
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  set(text "")
  foreach(holder IN LISTS holders)
    string(MAKE_C_IDENTIFIER "${holder}" id)
    if(first_${id} EQUAL last_${id})
      string(APPEND text "${first_${id}} ${holder}\n")
    else()
      string(APPEND text "${first_${id}}-${last_${id}} ${holder}\n")
    endif()
  endforeach()
  string(REPLACE "${tts_semicolon}" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The paragraph of RHVoice's core library, from the tree in RHVOICE_ROOT: its own code
# (LGPL-2.1+), its modified hts_engine (GPL-2+, on the original's BSD terms), and the
# bundled utf8-cpp and RapidXml headers (Boost Software License; RapidXml also MIT).
function(tts_rhvoice_paragraph library_dir out)
  set(root "${RHVOICE_ROOT}/src")
  file(GLOB core_files "${root}/core/*.cpp" "${root}/core/*.c" "${root}/include/core/*.hpp")
  file(GLOB hts_files "${root}/hts_engine/*.c" "${root}/hts_engine/*.h")
  file(GLOB_RECURSE bundled_files "${root}/third-party/utf8/*.h" "${root}/third-party/rapidxml/*.hpp")
  tts_copyright_holders("${core_files};${hts_files};${bundled_files}" holders)
  tts_field_body("${holders}" copyright_body)
  string(REGEX REPLACE "^ " "" copyright_body "${copyright_body}")

  tts_notice("${root}/core/engine.cpp" "GNU Lesser General Public License" core_notice)
  tts_notice("${root}/hts_engine/HTS_engine.c" "Redistribution and use in source and binary forms" hts_notice)
  tts_notice("${root}/third-party/utf8/utf8/core.h" "Permission is hereby granted" utf8_notice)
  file(READ "${root}/third-party/rapidxml/license.txt" rapidxml_notice)
  string(FIND "${rapidxml_notice}" "Boost Software License" found)
  if(found LESS 0)
    message(FATAL_ERROR "RapidXml's licence in RHVoice's tree has changed: check the package's copyright file")
  endif()
  tts_field_body("RHVoice's core library: its own code (src/core and src/include, with the notice of
src/core/engine.cpp below), its modified hts_engine (src/hts_engine, with the notice of
src/hts_engine/HTS_engine.c below), and the headers it bundles from utf8-cpp and RapidXml.

${core_notice}

${hts_notice}

utf8-cpp:

${utf8_notice}

RapidXml:

${rapidxml_notice}

On Debian systems the complete texts of the GNU Lesser General Public License version 2.1
and of the GNU General Public License version 2 are in /usr/share/common-licenses/LGPL-2.1
and /usr/share/common-licenses/GPL-2." licence_body)
  set(${out} "Files: ${library_dir}/*
Copyright: ${copyright_body}License: LGPL-2.1+ and GPL-2+ and BSD-3-clause and BSL-1.0
${licence_body}
" PARENT_SCOPE)
endfunction()

function(tts_write_copyright output maintainer)
  set(rhvoice_paragraph "")
  if(TARGET RHVoice::core)
    tts_rhvoice_paragraph("usr/lib/tts-server" rhvoice_paragraph)
  endif()
  tts_project_licence(holder licence)
  tts_field_body("${licence}" licence_body)
  file(WRITE "${output}" "Format: ${tts_copyright_format}
Upstream-Name: tts-server
Upstream-Contact: ${maintainer}

Files: *
Copyright: ${holder}
License: Expat

${rhvoice_paragraph}License: Expat
${licence_body}")
endfunction()
