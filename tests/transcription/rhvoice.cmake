# The RHVoice analyzer's tests need the RHVoice core library, so they are built only when
# the project is configured with RHVOICE_ROOT.
if(RHVOICE_ROOT)
  tts_add_test(rhvoice_analyzer_test ${CMAKE_CURRENT_LIST_DIR}/rhvoice_analyzer_test.cpp)
else()
  message(STATUS
    "rhvoice_analyzer_test skipped: configure with -DRHVOICE_ROOT=<RHVoice source tree> to build it")
endif()
