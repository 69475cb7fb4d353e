# Helpers that keep each folder's build description to a line or two. Sources are globbed so that
# adding a file to a folder needs no build-file edit.

# dualserv_library(NAME DIRS <dir>... [LIBS <lib>...])
# A static library from every .cpp of the given folders (relative to the project root); headers
# are included as "folder/file.h" from the project root.
function(dualserv_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${excluded})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
endfunction()

# dualserv_test(NAME DIR <dir> LIBS <lib>...)
# One GoogleTest binary from every .cpp of a tests/ folder, and one CTest entry per
# Python test module (test_*.py) in it. Python tests find the programs through the environment.
function(dualserv_test name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    set(dir ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
        add_executable(${name} ${sources})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
        # Test discovery cannot carry a list-valued ENVIRONMENT, so what C++ tests need from
        # the build is compiled in.
        target_compile_definitions(${name} PRIVATE
            DUALSERV_ARTIFACTS_DIR="${PROJECT_SOURCE_DIR}/tests/artifacts")
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            DISCOVERY_TIMEOUT 60
            DISCOVERY_MODE PRE_TEST)
    endif()
    file(GLOB scripts CONFIGURE_DEPENDS ${dir}/test_*.py)
    foreach(script IN LISTS scripts)
        get_filename_component(module ${script} NAME_WE)
        add_test(NAME ${ARG_DIR}/${module}
            COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
            WORKING_DIRECTORY ${dir})
        set_tests_properties(${ARG_DIR}/${module} PROPERTIES
            ENVIRONMENT "${DUALSERV_TEST_ENV};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e;PYTHONDONTWRITEBYTECODE=1"
            TIMEOUT 900)
    endforeach()
endfunction()
