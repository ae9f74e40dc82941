# Helpers shared by the engine's components.

# zvmaf_component(<target> [LIBS <libs...>])
# A static, position-independent library made of every .cpp/.cc in the calling folder
# and its subfolders (tests/ and fuzz/ excluded). Headers are included as "zvmaf/common/zvmaf_mutex.h" etc.
function(zvmaf_component target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/engine ${PROJECT_BINARY_DIR}/engine)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# zvmaf_component_tests(<component-target> [LIBS <extra libs...>])
# One test program per tests/*_test.cpp beside the component, linked with GoogleTest.
# Each program stands alone, so a death test's fork never reaches another file's fixtures.
function(zvmaf_component_tests component)
  if(NOT ZVMAF_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_helper.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    set(exe ${component}_${name})
    add_executable(${exe} ${test} ${helpers})
    target_link_libraries(${exe} PRIVATE ${component} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 60 ENVIRONMENT "ZVMAF_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# zvmaf_protos(<target> <proto files...>): compiles .proto files into <target>'s sources.
# Schemas import each other by their path below engine/zvmaf ("common/zvmaf_common.proto"),
# so the generated headers are included the same way ("common/zvmaf_common.pb.h").
function(zvmaf_protos target)
  set(root ${PROJECT_SOURCE_DIR}/engine/zvmaf)
  set(out_root ${PROJECT_BINARY_DIR}/engine/zvmaf)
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
  target_include_directories(${target} PUBLIC ${out_root})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
endfunction()
