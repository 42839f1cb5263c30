# Shared helpers: one static library per src/ folder, one test executable per tests/ folder.

# qel_library(<name> [DEPS <public targets>...] [PRIVATE_DEPS <targets>...] [SOURCES <extra>...])
# Builds target qel_<name> from every .cpp file in the calling folder.
function(qel_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND sources ${ARG_SOURCES})
    if(NOT sources)
        add_library(qel_${name} INTERFACE)
        target_include_directories(qel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(qel_${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
        return()
    endif()
    add_library(qel_${name} STATIC ${sources})
    target_include_directories(qel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(qel_${name} PRIVATE ${QEL_WARNINGS})
    target_link_libraries(qel_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# qel_test(<folder> LABELS <labels>... DEPS <targets>... [TIMEOUT s])
# One GoogleTest executable test_<folder> from tests/<folder>/*.cpp, each test registered with CTest.
function(qel_test folder)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;DEPS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    string(REPLACE "/" "_" exe "test_${folder}")
    add_executable(${exe} ${sources})
    target_compile_options(${exe} PRIVATE ${QEL_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} qel_test_support GTest::gtest GTest::gmock)
    # Listing the tests of a sanitizer build can take longer than the default 5 s on a loaded
    # machine, which fails the whole program's tests before any runs.
    # Tests named in QEL_DISPLAY_EXCLUSIVE_TESTS (a list of GoogleTest patterns, set by the caller)
    # run alone; the others in parallel.
    string(REPLACE ";" ":" exclusive "${QEL_DISPLAY_EXCLUSIVE_TESTS}")
    set(shared_filter "")
    if(exclusive)
        set(shared_filter "-${exclusive}")
        gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            TEST_FILTER "${exclusive}"
            TEST_LIST ${exe}_exclusive_tests
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        TEST_FILTER "${shared_filter}"
        TEST_LIST ${exe}_shared_tests
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # The labels go on in a script of their own that CTest runs after the discovered lists: the
    # discovery writes its properties out as one flat list, so a second label would shift every
    # property after it (a display-exclusive test lost RUN_SERIAL and ran beside others).
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
    file(WRITE "${labels_file}"
        "set(qel_labelled_tests \${${exe}_exclusive_tests} \${${exe}_shared_tests})\n"
        "if(qel_labelled_tests)\n"
        "  set_tests_properties(\${qel_labelled_tests} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
