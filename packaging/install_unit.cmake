# Install step: writes tts-server.service with the paths of the prefix being installed to,
# and the service's environment file. tts_unit_template and tts_environment_file name the
# sources (set by the install rules before this script). A relative --prefix is taken from
# the working directory, as for every other file. Configuration lives in /etc for the
# prefix /usr (the package), else in <prefix>/etc.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(prefix STREQUAL "/usr")
  set(sysconfdir "/etc")
else()
  set(sysconfdir "${prefix}/etc")
endif()

set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tts-server.service")
message(STATUS "Installing: ${unit}")
configure_file("${tts_unit_template}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")

set(environment "$ENV{DESTDIR}${sysconfdir}/default/tts-server")
message(STATUS "Installing: ${environment}")
configure_file("${tts_environment_file}" "${environment}" COPYONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${environment}")
