# Install step: writes tts-server.service with the paths of the prefix being installed to.
# tts_unit_template names the template (set by the install rule before this script).
# A relative --prefix is taken from the working directory, as for every other file.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tts-server.service")
message(STATUS "Installing: ${unit}")
configure_file("${tts_unit_template}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
