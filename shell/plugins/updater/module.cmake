# The updater names its own version in its user agent.
set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/updater.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "VELARIND_UPDATER_VERSION=\"${PROJECT_VERSION}\"")

# Hooks that let tests pause or kill the process between install steps. Never in a release.
option(VELARIND_TEST_HOOKS "Compile the test-only hooks into the shell (test builds only)" OFF)
if(VELARIND_TEST_HOOKS)
  target_compile_definitions(velarind_shell PUBLIC VELARIND_TEST_HOOKS=1)
endif()
