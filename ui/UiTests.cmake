# ui_tests(<name> [LIBS <libs...>]): one GoogleTest program "<name>_tests" of every
# tests/*_test.cpp beside the calling CMakeLists, with a main that runs a Qt application
# offscreen (ui/testing/ui_test_main.cpp), so tests can spin the event loop; compiled in unity
# batches (zvmaf_test_unity).
function(ui_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Widgets)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  add_executable(${name}_tests ${tests} ${PROJECT_SOURCE_DIR}/ui/testing/ui_test_main.cpp)
  zvmaf_test_code(${name}_tests)
  zvmaf_test_unity(${name}_tests)
  set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/ui)
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} zvmaf_test_headers Qt6::Gui Qt6::Widgets GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ZVMAF_TEST_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
