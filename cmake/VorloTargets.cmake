# vorlo_add_test(NAME <name> SOURCES <files...> LABEL unit|integration [LIBS <targets...>])
#
# Registers one test executable with CTest. Integration tests run inside the
# private desktop session: they declare the "desktop" fixture, so any subset
# (ctest -R name) starts and stops the session it needs, and they are run
# through scripts/session so that DISPLAY, the bus and the sound server of that
# session are in their environment.
function(vorlo_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vorlo_test_support ${T_LIBS} GTest::gtest)
  if(T_LABEL STREQUAL "integration")
    add_test(NAME ${T_NAME}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/session exec ${VORLO_SESSION_DIR} --
                     $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES
      LABELS integration
      FIXTURES_REQUIRED desktop
      RESOURCE_LOCK desktop
      TIMEOUT 300
      ENVIRONMENT "VORLO_ARTIFACTS=${VORLO_ARTIFACTS_DIR};VORLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS unit TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VORLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
