# Shared build rules: one static library per source folder, one test program per library,
# benchmarks and fuzz targets declared next to the library they measure.

set(ZORVA_WARNINGS -Wall -Wextra)
if(ZORVA_WERROR)
    list(APPEND ZORVA_WARNINGS -Werror)
endif()

if(ZORVA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(ZORVA_SANITIZED=1)
endif()
if(ZORVA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(ZORVA_SANITIZED=1 ZORVA_TSAN=1)
endif()
# The ThreadSanitizer and fuzz builds make only their tests or targets and what those link: the
# libraries, the program, the tools and the demo content stay out of `all` there.
if(ZORVA_TSAN OR ZORVA_FUZZ)
    set(ZORVA_PARTIAL_ALL ON)
endif()
if(ZORVA_FUZZ)
    # -mcx16: clang takes the lock-free stacks' 16-byte compare-exchange inline only with it.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -mcx16)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(ZORVA_SANITIZED=1 ZORVA_FUZZING=1)
endif()

# zorva_library([NAME name] [DEPS targets...] [SOURCES extra...] [TEST_DEPS targets...] [UNITY] [TSAN])
#   Builds every .cpp/.c of the current folder into a static library named after the folder path
#   (engine/platform/file -> engine_platform_file). Tests come from tests/<same path>/*.cpp and form
#   one program, test_<name>. TSAN marks the tests as thread tests: the ThreadSanitizer run builds them.
function(zorva_library)
    cmake_parse_arguments(Z "UNITY;TSAN" "NAME" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(Z_NAME)
        set(name ${Z_NAME})
    else()
        string(REPLACE "/" "_" name "${rel}")
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    add_library(${name} STATIC ${srcs} ${Z_SOURCES})
    if(ZORVA_PARTIAL_ALL)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${ZORVA_WARNINGS})
    target_link_libraries(${name} PUBLIC ${Z_DEPS} Threads::Threads)
    if(Z_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()

    if(ZORVA_TESTS AND NOT ZORVA_FUZZ)
        file(GLOB tsrcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${rel}/*.cpp)
        if(tsrcs AND (NOT ZORVA_TSAN OR Z_TSAN))
            add_executable(test_${name} ${tsrcs})
            target_compile_options(test_${name} PRIVATE ${ZORVA_WARNINGS})
            target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
            target_link_libraries(test_${name} PRIVATE ${name} ${Z_TEST_DEPS} zorva_testsupport
                                  GTest::gmock GTest::gtest_main)
            target_compile_definitions(test_${name} PRIVATE
                                       ZORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                       ZORVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
            gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
                                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                                 PROPERTIES LABELS "${name}" DISCOVERY_TIMEOUT 60)
        endif()
    endif()
endfunction()

# zorva_benchmark(name SOURCES files... DEPS targets...): a Google Benchmark program.
function(zorva_benchmark name)
    cmake_parse_arguments(Z "" "" "DEPS;SOURCES" ${ARGN})
    if(NOT ZORVA_BENCH OR ZORVA_FUZZ OR ZORVA_TSAN OR ZORVA_SANITIZE)
        return()
    endif()
    add_executable(${name} ${Z_SOURCES})
    target_compile_options(${name} PRIVATE ${ZORVA_WARNINGS})
    target_link_libraries(${name} PRIVATE ${Z_DEPS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY ZORVA_BENCHMARKS ${name})
endfunction()

# zorva_fuzzer(name SOURCES files... DEPS targets... [CORPUS dir]): a libFuzzer target, built in the
# fuzz configuration only. CI runs each briefly on its seed corpus.
function(zorva_fuzzer name)
    cmake_parse_arguments(Z "" "CORPUS" "DEPS;SOURCES" ${ARGN})
    if(NOT ZORVA_FUZZ)
        return()
    endif()
    add_executable(${name} ${Z_SOURCES})
    target_compile_options(${name} PRIVATE ${ZORVA_WARNINGS})
    target_link_libraries(${name} PRIVATE ${Z_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ZORVA_FUZZERS ${name})
    if(Z_CORPUS)
        set_property(TARGET ${name} PROPERTY ZORVA_CORPUS ${Z_CORPUS})
    endif()
endfunction()

# Writes the list of fuzz targets and their corpora for the test script.
function(zorva_finish)
    get_property(fuzzers GLOBAL PROPERTY ZORVA_FUZZERS)
    set(lines "")
    foreach(f ${fuzzers})
        get_property(corpus TARGET ${f} PROPERTY ZORVA_CORPUS)
        string(APPEND lines "${f} ${corpus}\n")
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/fuzzers.txt "${lines}")
    if(fuzzers)
        add_custom_target(fuzzers ALL DEPENDS ${fuzzers})
    endif()
    get_property(benches GLOBAL PROPERTY ZORVA_BENCHMARKS)
    if(benches)
        add_custom_target(benchmarks DEPENDS ${benches})
    endif()
endfunction()

# Adds each listed sub-folder, in the order given (dependencies first). A folder listed without a
# CMakeLists.txt is an error: the lists name only what exists.
macro(zorva_add_folders)
    foreach(sub ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${sub} has no CMakeLists.txt")
        endif()
        add_subdirectory(${sub})
    endforeach()
endmacro()
