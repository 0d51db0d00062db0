# Install step: writes tts-server.service with the paths of the prefix being installed to,
# the service's environment file and the speech-dispatcher module's configuration. tts_unit_template and tts_environment_file name the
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

set(module_config "$ENV{DESTDIR}${sysconfdir}/speech-dispatcher/modules/tts.conf")
message(STATUS "Installing: ${module_config}")
configure_file("${tts_module_config}" "${module_config}" COPYONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${module_config}")
