# Helpers shared by the engine's components. A component folder declares itself with three
# calls (see engine/zvmaf/common/README.md):
#   zvmaf_component(zvmaf_<folder> LIBS <what it uses>)   its static library
#   zvmaf_protos(zvmaf_<folder>_proto <its .proto files>)  its schemas, when it has any
#   zvmaf_component_tests(zvmaf_<folder>)                  one test program of tests/*_test.cpp

# zvmaf_component(<target> [LIBS <libs...>])
# A static, position-independent library made of every .cpp/.cc in the calling folder
# and its subfolders (tests/ and fuzz/ excluded). Headers are included as "zvmaf/common/zvmaf_mutex.h" etc.
function(zvmaf_component target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # Matched on the path inside the component, so a checkout that itself lies under a folder
  # named tests or fuzz still finds its sources.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "(^|/)(tests|fuzz)/")
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/engine ${PROJECT_BINARY_DIR}/engine)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  zvmaf_unity_build(${target})
endfunction()

# zvmaf_unity_build(<target>): compiles <target>'s sources a few at a time in one unit each,
# so that the headers they share are read once per batch rather than once per file (on a
# small machine most of a unit's time goes into its headers). Names local to a file
# (anonymous namespaces, static functions) must therefore not repeat within a target.
# A batch includes its files, so g++ no longer sees them as main files and would warn about
# every class of a file that holds a member of a type from that file's anonymous namespace.
function(zvmaf_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Test files per compiled unit of a test program (see zvmaf_test_unity): 1 compiles each file
# on its own, 0 a whole program as one unit (what shows every clash of names at once).
set(ZVMAF_TEST_UNITY_BATCH_SIZE 6 CACHE STRING "Test files compiled together in one unit (1: each on its own, 0: all)")

# zvmaf_test_unity(<target>): compiles a test program's files in batches of
# ZVMAF_TEST_UNITY_BATCH_SIZE, each batch one unit, so GoogleTest, Qt, protobuf, boost and the
# engine's headers are parsed once per batch instead of once per file. The files of one
# program therefore share a unit: names at file scope (anonymous namespaces, static
# functions, macros, using-directives) must differ from file to file.
function(zvmaf_test_unity target)
  if(NOT ZVMAF_TEST_UNITY_BATCH_SIZE EQUAL 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${ZVMAF_TEST_UNITY_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# zvmaf_test_program(<name> <sources...>)
# A GoogleTest program with the test support of tests/support (the manual clock, the
# child-process helper, a fatal path without its pause), compiled in unity batches.
function(zvmaf_test_program name)
  add_executable(${name} ${ARGN})
  # Every such program is checked for exported SRT names (tests/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY ZVMAF_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE zvmaf_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  zvmaf_test_code(${name})
  zvmaf_test_unity(${name})
endfunction()

# zvmaf_test_code(<target>): how the optimised build compiles test code. It keeps line
# tables and function names (what stack traces and crash dumps print) but not the full debug
# information of every GoogleTest template, which would make each program several times
# larger, slower to link and slower to symbolise in every death test, also when the rest of
# the build keeps full debug information (ZVMAF_FULL_DEBUG_INFO). It is optimised at -O1:
# the code under test is the libraries', built at -O2, and a test unit, mostly GoogleTest's
# and Qt's templates, compiles in two thirds to three quarters of the time it takes at -O2
# (on a two-core machine about three minutes of make test).
function(zvmaf_test_code target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -g1 -O1)
  endif()
endfunction()

# A test's time limit (the components' programs and the interface's). Under a sanitizer every
# program runs several times slower, a death test's child most of all (each is a whole
# instrumented process that writes its trace and closes the logger), so those builds allow
# what make asan and make tsan give a test.
if(ZVMAF_SANITIZE)
  set(ZVMAF_TEST_TIMEOUT 300)
else()
  set(ZVMAF_TEST_TIMEOUT 60)
endif()

# zvmaf_component_tests(<component-target> [LIBS <extra libs...>])
# One test program, <component-target>_tests, of every tests/*_test.cpp and tests/*_helper.cpp
# beside the component. Each test is still its own ctest entry, run in a process of its own,
# so a death test's fork never meets another test's state.
function(zvmaf_component_tests component)
  if(NOT ZVMAF_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_helper.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${component}_tests)
  zvmaf_test_program(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${component} ${ARG_LIBS})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ZVMAF_TEST_TIMEOUT} ENVIRONMENT "ZVMAF_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zvmaf_protos(<target> <proto files...>)
# Compiles .proto files into <target>'s sources; a target that does not exist yet is made a
# static library of its own (a folder's schema target, zvmaf_<folder>_proto). Schemas import
# each other by their path below engine/zvmaf ("common/zvmaf_common.proto"), so the
# generated headers are included the same way ("common/zvmaf_common.pb.h"); a schema
# target links the schema targets whose files it imports.
function(zvmaf_protos target)
  set(root ${PROJECT_SOURCE_DIR}/engine/zvmaf)
  set(out_root ${PROJECT_BINARY_DIR}/engine/zvmaf)
  if(NOT TARGET ${target})
    add_library(${target} STATIC)
  endif()
  foreach(proto ${ARGN})
    get_filename_component(abs ${proto} ABSOLUTE)
    file(RELATIVE_PATH rel ${root} ${abs})
    get_filename_component(rel_dir ${rel} DIRECTORY)
    get_filename_component(stem ${proto} NAME_WE)
    set(cc ${out_root}/${rel_dir}/${stem}.pb.cc)
    set(h ${out_root}/${rel_dir}/${stem}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_root}
      COMMAND protobuf::protoc --proto_path=${root} --cpp_out=${out_root} ${abs}
      DEPENDS ${abs} protobuf::protoc
      COMMENT "protoc ${rel}"
      VERBATIM)
    target_sources(${target} PRIVATE ${cc} ${h})
  endforeach()
  target_include_directories(${target} PUBLIC ${out_root} ${PROJECT_BINARY_DIR}/engine)
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
endfunction()
