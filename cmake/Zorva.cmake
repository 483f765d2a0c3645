# Shared build rules: one static library per folder that holds a CMakeLists.txt (the build rule above
# zorva_library), one test program per library, benchmarks and fuzz targets declared next to the library
# they measure.

# zorva_unity(target batch): compiles the target's sources in unity batches of `batch` sources (0: one
# batch). CMake's own unity sources name each source by its absolute path, so their text differs
# between clones: the compiler cache then had to run the preprocessor for every batch of a new clone
# before it could find the result. These batch files name each source by its path under the source
# root, found through the source root's include folder that every target has, so a new clone's batch
# is the same file and hits in the cache's direct mode, and __FILE__ and the debug information name
# the sources as a separate compilation does. Sources marked SKIP_UNITY_BUILD_INCLUSION, sources with
# options of their own and generated sources compile on their own. The batches are made when the
# folder's CMakeLists.txt has been read, so that the marks it sets after declaring the target count.
function(zorva_unity target batch)
    if(ZORVA_UNITY)
        # A deferred call reads variables when it runs: the values go in now.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL _zorva_unity_batches [[${target}]] [[${batch}]])")
    endif()
endfunction()

function(_zorva_unity_batches target batch)
    get_target_property(sources ${target} SOURCES)
    set(kept "")
    set(cxx "")
    set(c "")
    foreach(src ${sources})
        get_filename_component(path "${src}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_source_file_property(skip "${src}" SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(generated "${src}" GENERATED)
        get_source_file_property(defines "${src}" COMPILE_DEFINITIONS)
        get_source_file_property(options "${src}" COMPILE_OPTIONS)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} "${path}")
        if(src MATCHES "\\$<" OR skip OR generated OR defines OR options OR rel MATCHES "^\\.\\./"
           OR NOT path MATCHES "\\.(cpp|cc|cxx|c)$")
            list(APPEND kept "${src}")
        elseif(path MATCHES "\\.c$")
            list(APPEND c "${rel}")
        else()
            # A test program also searches tests/ first: a test file there under a library source's
            # path would be compiled in its place.
            if(NOT rel MATCHES "^tests/" AND EXISTS ${PROJECT_SOURCE_DIR}/tests/${rel})
                message(FATAL_ERROR "tests/${rel} would hide ${rel} in a unity batch: rename one of them")
            endif()
            list(APPEND cxx "${rel}")
        endif()
    endforeach()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    foreach(language cxx c)
        set(list ${${language}})
        list(LENGTH list count)
        if(count EQUAL 0)
            continue()
        endif()
        set(extension cpp)
        if(language STREQUAL "c")
            set(extension c)
        endif()
        set(index 0)
        set(in_batch 0)
        set(text "")
        foreach(rel ${list})
            string(APPEND text "#include \"${rel}\"\n")
            math(EXPR in_batch "${in_batch} + 1")
            math(EXPR count "${count} - 1")
            if((batch GREATER 0 AND in_batch EQUAL batch) OR count EQUAL 0)
                # Rewritten only when its text changes, so that a new configure leaves built batches be.
                set(file ${dir}/${target}_${index}.${extension})
                file(CONFIGURE OUTPUT ${file} CONTENT "/* Generated: a unity batch of ${target}. */\n${text}" @ONLY)
                list(APPEND kept ${file})
                math(EXPR index "${index} + 1")
                set(in_batch 0)
                set(text "")
            endif()
        endforeach()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# Source files per unity batch. Each test batch parses the test framework's templates and the headers
# of the library under test again, which costs more than the test code itself, so tests compile in
# one batch per program: splitting even the largest (about 40 sources) in two costs a quarter more
# processor time and did not shorten its build on 8 cores.
# Test sources of one program share batches: names at file scope must differ between its files.
set(ZORVA_UNITY_BATCH 16 CACHE STRING "Library sources per unity batch (0: one batch per library)")
set(ZORVA_UNITY_TEST_BATCH 0 CACHE STRING "Test sources per unity batch (0: one batch per test program)")
# The compiler cache must hold four builds (normal, ASan, TSan, fuzz) of the finished tree.
set(ZORVA_CCACHE_SIZE_GB 24)

# zorva_compiler_cache(): compiles through ccache when it is installed, set up so that clean clones of
# the same sources at different paths share results, whatever the machine's ccache configuration says:
# paths under the source root are hashed relative to it, the working directory is not hashed, and the
# debug information names the source root /zorva instead of its absolute path (in gdb:
# `set substitute-path /zorva <clone>`). The cache stays at ccache's usual place (~/.cache/ccache),
# where a developer's build leaves what the CI run that follows on the same machine can use.
function(zorva_compiler_cache)
    # Debug information and __FILE__ name sources below /zorva in every build, cached or not.
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/zorva)
    find_program(CCACHE_PROGRAM ccache)
    if(NOT CCACHE_PROGRAM)
        return()
    endif()
    # pch_defines and time_macros let ccache cache compilations that use a precompiled header.
    # With CCACHE_PCH_EXTSUM a compilation that uses a precompiled header hashes the checksum file next to
    # it, when there is one, instead of the header itself (see zorva_pch_checksum).
    set(env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
        CCACHE_PCH_EXTSUM=1)
    # Grow the cache when the machine's setting is smaller than four builds need (0 means unlimited).
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config max_size OUTPUT_VARIABLE size
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND size MATCHES "^([0-9]+)[.0-9]* *([kKMGT]?)")
        set(mb ${CMAKE_MATCH_1})
        set(unit ${CMAKE_MATCH_2})
        if(unit STREQUAL "T")
            math(EXPR mb "${mb} * 1024 * 1024")
        elseif(unit STREQUAL "G")
            math(EXPR mb "${mb} * 1024")
        elseif(NOT unit STREQUAL "M")
            set(mb 0)  # kilobytes or bytes: far too small
        endif()
        math(EXPR needed "${ZORVA_CCACHE_SIZE_GB} * 1024")
        if(NOT size MATCHES "^0[.0]* *[kKMGT]?$" AND mb LESS needed)
            list(APPEND env CCACHE_MAXSIZE=${ZORVA_CCACHE_SIZE_GB}G)
        endif()
    endif()
    set(launcher ${CMAKE_COMMAND} -E env ${env} ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
endfunction()

# zorva_fast_linker(): links with LLD when the compiler can use it. The default linker took over half of
# a build whose compilations all came from the cache (27 s of a 2-core relink of the normal build,
# against 12 s with LLD), and linking is never cached.
function(zorva_fast_linker)
    set(ZORVA_LINKER lld CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
    if(NOT ZORVA_LINKER)
        return()
    endif()
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=${ZORVA_LINKER} ZORVA_HAS_LINKER_${ZORVA_LINKER})
    if(ZORVA_HAS_LINKER_${ZORVA_LINKER})
        add_link_options(-fuse-ld=${ZORVA_LINKER})
        # The static libraries are thin archives: they name their object files instead of holding
        # copies, so making one no longer copies the libraries' debug information (about 15
        # processor-seconds of a normal build whose compilations all come from the cache).
        foreach(language C CXX)
            set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>" PARENT_SCOPE)
            set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>" PARENT_SCOPE)
        endforeach()
    else()
        message(STATUS "The compiler cannot link with ${ZORVA_LINKER}: using its default linker")
    endif()
endfunction()

set(ZORVA_WARNINGS -Wall -Wextra)
if(ZORVA_WERROR)
    list(APPEND ZORVA_WARNINGS -Werror)
endif()

# Contracts (ZORVA_ASSERT, engine/platform/contract.h) are checked unless this turns them off (the
# release preset); the header's default keeps the other builds' command lines, and so their cache, as
# they were.
if(NOT ZORVA_ASSERTS)
    add_compile_definitions(ZORVA_ASSERTS=0)
endif()

# Float-to-integer conversion out of range is undefined behaviour that GCC's -fsanitize=undefined leaves
# unchecked: named on its own in every sanitizer build, and made fatal like the rest.
set(ZORVA_UBSAN_CHECKS undefined,float-cast-overflow)
if(ZORVA_SANITIZE)
    add_compile_options(-fsanitize=address,${ZORVA_UBSAN_CHECKS} -fno-omit-frame-pointer
                        -fno-sanitize-recover=${ZORVA_UBSAN_CHECKS})
    add_link_options(-fsanitize=address,${ZORVA_UBSAN_CHECKS})
    add_compile_definitions(ZORVA_SANITIZED=1)
endif()
if(ZORVA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(ZORVA_SANITIZED=1 ZORVA_TSAN=1)
endif()
# Every build compiles the test programs' own sources unoptimised, with line tables only: optimising the
# test framework's templates and writing their full debug information took most of each build's time (a
# test batch of the normal build: 41 s at -O2 -g, 27 s at -O1 -g1, 15 s at -O0 -g1 even without the
# precompiled header), while the code under test, the libraries, keeps its build's optimisation and debug
# information. Failure messages and sanitizer reports keep their files and lines; unoptimised code keeps
# every check the sanitizers insert.
set(ZORVA_TEST_OPTIONS -O0 -g1)
# The ThreadSanitizer and fuzz builds make only their tests or targets and what those need: the
# libraries, the program, the tools and the demo content stay out of `all` there (the ThreadSanitizer
# build's demo-chapter test pulls in the program, the content tool and the demo folder).
if(ZORVA_TSAN OR ZORVA_FUZZ)
    set(ZORVA_PARTIAL_ALL ON)
endif()
# The lock-free stacks swap a 16-byte head with cmpxchg16b. g++ takes the instruction from the function's
# target attribute; clang decides in the front end, for the whole source, and without -mcx16 calls a
# library function that nothing provides.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    add_compile_options(-mcx16)
endif()
if(ZORVA_FUZZ)
    # An undefined-behaviour report ends the target like a crash (and saves the input): a report that
    # only printed let the run exit 0.
    add_compile_options(-fsanitize=fuzzer-no-link,address,${ZORVA_UBSAN_CHECKS} -fno-omit-frame-pointer
                        -fno-sanitize-recover=${ZORVA_UBSAN_CHECKS})
    add_link_options(-fsanitize=address,${ZORVA_UBSAN_CHECKS})
    add_compile_definitions(ZORVA_SANITIZED=1 ZORVA_FUZZING=1)
endif()

# How CTest runs a test program. With ZORVA_TEST_SHARDS 0 every test case is a test of its own, so that
# `ctest -R` picks one by name. Starting a test process costs far more than most test cases: the
# dynamic loader maps and relocates some 60 shared libraries (SDL and its audio and display libraries)
# before main, about 0.1 s, and the sanitizers add their start-up and the leak check at exit. So the
# presets run each program whole, split into ZORVA_TEST_SHARDS shards by GoogleTest's own sharding (every
# test case runs in exactly one shard); a failing shard's output, which --output-on-failure prints, names
# the failing test cases. Either way each process writes GoogleTest's XML report into
# <build>/test-results, where the test script counts the test cases that ran.
set(ZORVA_TEST_SHARDS 0 CACHE STRING "Processes per test program (0: one per test case)")
# The game-run tests start the real program and mostly wait for it: each test case is worth a process
# of its own, and CTest spreads them over the cores (0: one test per test case).
set(ZORVA_GAMERUN_SHARDS 0 CACHE STRING "Processes for the game-run tests (0: one per test case)")
set(ZORVA_TEST_RESULTS ${PROJECT_BINARY_DIR}/test-results)

# zorva_add_gtests(target LABEL label WORKING_DIRECTORY dir [SHARDS n]): registers a GoogleTest program
# with CTest. SHARDS overrides ZORVA_TEST_SHARDS (0: one test per test case) for a program whose test
# cases mostly wait (a shard per core would leave cores idle).
function(zorva_add_gtests target)
    cmake_parse_arguments(Z "" "LABEL;WORKING_DIRECTORY;SHARDS" "" ${ARGN})
    set(shards ${ZORVA_TEST_SHARDS})
    if(DEFINED Z_SHARDS)
        set(shards ${Z_SHARDS})
    endif()
    if(NOT shards GREATER 0)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${Z_WORKING_DIRECTORY}
                             XML_OUTPUT_DIR ${ZORVA_TEST_RESULTS}/${target}
                             PROPERTIES LABELS "${Z_LABEL}" DISCOVERY_TIMEOUT 60)
        return()
    endif()
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
        math(EXPR n "${i} + 1")
        set(test "${target}[${n}/${shards}]")
        add_test(NAME ${test} COMMAND ${target} --gtest_output=xml:${ZORVA_TEST_RESULTS}/${target}/shard-${n}.xml
                 WORKING_DIRECTORY ${Z_WORKING_DIRECTORY})
        # A whole shard takes as long as many single tests: its own time limit, above the single tests'.
        # A hung shard still ends early enough for the rest of the run to fit in CI's time.
        set_tests_properties(${test} PROPERTIES LABELS "${Z_LABEL}" TIMEOUT 900
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    endforeach()
endfunction()

# _zorva_source_folders(out folder): the folder (a path from the source root) and its sub-folders at any
# depth that hold no CMakeLists.txt, nor sit below one that does.
function(_zorva_source_folders out folder)
    set(folders ${folder})
    file(GLOB children LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/${folder}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND NOT EXISTS ${child}/CMakeLists.txt)
            file(RELATIVE_PATH sub ${PROJECT_SOURCE_DIR} ${child})
            _zorva_source_folders(below ${sub})
            list(APPEND folders ${below})
        endif()
    endforeach()
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The build rule: one static library per folder that holds a CMakeLists.txt, named after the folder path
# (engine/platform/file -> engine_platform_file). Its sources are every .cpp/.c of that folder and of its
# sub-folders at any depth, except sub-folders that hold a CMakeLists.txt of their own (libraries or
# programs of their own): a folder that outgrows one listing groups its sources in sub-folders by
# concern without becoming more libraries. Headers stay beside their sources and are included by their
# full path from the repository root ("engine/render/core/device/pcdevice.h"). A library declares in DEPS
# every library whose headers it includes (scripts/check_layers.sh checks this), and its tests those
# of TEST_DEPS besides. Tests mirror the sources: tests/<path of a source folder>/*.cpp, for the
# library's folder and each of its sub-folders, form one program per library, test_<name>.
#
# zorva_library([NAME name] [DEPS targets...] [SOURCES extra...] [TEST_DEPS targets...] [TSAN])
#   Builds the library and its test program by the rule above. TSAN marks the tests as thread tests:
#   the ThreadSanitizer run builds them.
#   With ZORVA_UNITY both compile in unity batches; a source that cannot join one is marked in its
#   folder's CMakeLists.txt with the source property SKIP_UNITY_BUILD_INCLUSION, and a comment saying why.
#   Tests find the source and build folders at run time (tests/support/test_paths.h), never through
#   paths compiled into them, so that their compilations are shared between clones.
function(zorva_library)
    cmake_parse_arguments(Z "TSAN" "NAME" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(Z_NAME)
        set(name ${Z_NAME})
    else()
        string(REPLACE "/" "_" name "${rel}")
    endif()
    _zorva_source_folders(folders ${rel})
    # Every source below the folder, checked at each build only to notice a sub-folder made after
    # configuring: CMake then runs again and finds it. (A check of the folder listings themselves would
    # also run CMake again for each new header or editor's swap file.)
    file(GLOB_RECURSE below CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${rel}/*.cpp ${PROJECT_SOURCE_DIR}/${rel}/*.c)
    set(srcs "")
    foreach(folder ${folders})
        file(GLOB folder_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
             ${PROJECT_SOURCE_DIR}/${folder}/*.c)
        list(APPEND srcs ${folder_srcs})
    endforeach()
    add_library(${name} STATIC ${srcs} ${Z_SOURCES})
    if(ZORVA_PARTIAL_ALL)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${ZORVA_WARNINGS})
    target_link_libraries(${name} PUBLIC ${Z_DEPS} Threads::Threads)
    zorva_unity(${name} ${ZORVA_UNITY_BATCH})

    if(ZORVA_TESTS AND NOT ZORVA_FUZZ)
        set(tsrcs "")
        foreach(folder ${folders})
            file(GLOB folder_tsrcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
            list(APPEND tsrcs ${folder_tsrcs})
        endforeach()
        if(tsrcs AND (NOT ZORVA_TSAN OR Z_TSAN))
            add_executable(test_${name} ${tsrcs})
            target_compile_options(test_${name} PRIVATE ${ZORVA_WARNINGS} ${ZORVA_TEST_OPTIONS})
            target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
            target_link_libraries(test_${name} PRIVATE ${name} ${Z_TEST_DEPS} zorva_testsupport
                                  GTest::gmock GTest::gtest_main)
            zorva_unity(test_${name} ${ZORVA_UNITY_TEST_BATCH})
            if(ZORVA_PCH)
                zorva_use_pch_checksum(test_${name})
            endif()
            zorva_add_gtests(test_${name} LABEL ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        endif()
    endif()
endfunction()

# zorva_pch_checksum(target): the compiler cache hashes every input of a compilation to find its result,
# the test programs' precompiled header among them: 120 MB, which took most of a cache hit (0.6 s of 0.7
# s, reading it). With a checksum file beside the header it hashes that instead. The checksum is made
# from the header by a build step that every compilation using the header waits for (see
# zorva_use_pch_checksum), so that none sees a checksum older than the header; the target that makes
# the header compiles nothing else.
function(zorva_pch_checksum target)
    if(NOT CCACHE_PROGRAM OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(gch ${PROJECT_BINARY_DIR}/CMakeFiles/${target}.dir/cmake_pch.hxx.gch)
    add_custom_command(OUTPUT ${gch}.sum
                       COMMAND ${CMAKE_COMMAND} -DPCH=${gch} -P ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.cmake
                       DEPENDS ${gch} ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.cmake VERBATIM)
    add_custom_target(${target}_checksum DEPENDS ${gch}.sum)
endfunction()

# zorva_use_pch_checksum(target): the target's compilations reuse the test programs' precompiled header
# and wait for its checksum.
function(zorva_use_pch_checksum target)
    target_precompile_headers(${target} REUSE_FROM zorva_test_pch)
    if(TARGET zorva_test_pch_checksum)
        add_dependencies(${target} zorva_test_pch_checksum)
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

# Writes the lists of fuzz targets (with their corpora) and benchmarks for the test script.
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
    # The benchmarks, listed for the test script, which runs each briefly.
    get_property(benches GLOBAL PROPERTY ZORVA_BENCHMARKS)
    set(lines "")
    foreach(b ${benches})
        string(APPEND lines "$<TARGET_FILE:${b}>\n")
    endforeach()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/benchmarks.txt CONTENT "${lines}")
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
