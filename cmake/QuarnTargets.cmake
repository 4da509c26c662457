include_guard(GLOBAL)

# The libraries and tests compile their sources in unity batches: one translation unit includes
# several .cpp files, so the headers they share are parsed once per batch instead of once per
# file. Off compiles each file alone, which also shows a file that does not include what it uses.
option(QUARN_UNITY_BUILD "Compile the project's libraries and tests in unity batches" ON)
# Measured cold on two cores, 16 files per batch saved no CPU time over 8 and leaves fewer, longer
# steps to spread over the cores.
set(QUARN_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity translation unit")

# quarn_unity_build(<target>)
# The batches are written here rather than by CMake's UNITY_BUILD, whose batch files name their
# sources by absolute path: these name them relative to the project, so that a clone at another
# path hits the compiler cache. The batching waits for the end of the folder's CMakeLists, where
# every source and its SKIP_UNITY_BUILD_INCLUSION property are known.
function(quarn_unity_build target)
  # A deferred call's arguments are read when it runs: the name is put in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL quarn_write_unity_batches [[${target}]])")
endfunction()

function(quarn_write_unity_batches target)
  # The batches include their sources by their path below the project, and the sources name some
  # headers that way too: the top folder is on the path, last, whatever the batching, so that a
  # file reads the same headers alone as in its batch.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT QUARN_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batched)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    # The few C files are cheap to compile and each keeps its own static helpers and macros;
    # generated sources stay as they are.
    if(path MATCHES "\\.cpp$" AND NOT skip AND path MATCHES "^${PROJECT_SOURCE_DIR}/")
      list(APPEND batched ${path})
    endif()
  endforeach()
  # A file that two targets of one folder share is batched by both (HEADER_FILE_ONLY below
  # holds for the folder), so even a lone file goes through a batch.
  if(NOT batched)
    return()
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity)
  set(index 0)
  set(content "")
  set(inBatch 0)
  set(batches)
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR inBatch "${inBatch} + 1")
    if(inBatch EQUAL QUARN_UNITY_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${folder}/unity_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${folder}/unity_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(inBatch 0)
    endif()
  endforeach()
  if(inBatch GREATER 0)
    file(CONFIGURE OUTPUT ${folder}/unity_${index}.cpp CONTENT "${content}")
    list(APPEND batches ${folder}/unity_${index}.cpp)
  endif()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  # GCC takes every file but the one it compiles for a header, and warns when a type with linkage
  # there uses one of its anonymous namespace: so a test fixture in a .cpp's anonymous namespace,
  # which TEST_F derives from, warns once batched. A batched .cpp is still included once, in one
  # translation unit, so nothing is defined twice; a build without batches keeps the warning.
  set_source_files_properties(${batches} PROPERTIES
    COMPILE_OPTIONS $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# quarn_add_library(<name> [DIRS <dir>...] [EXCLUDE <regex>...])
# One static library from every .c/.cpp file below the calling folder. New files are picked up
# at the next build without editing any list. In a sanitizer build the library is built only
# when a test needs it.
function(quarn_add_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(QUARN_SANITIZE)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  quarn_unity_build(${name})
endfunction()

# quarn_add_gtest(<name> SOURCES <file>... [LIBS <lib>...] [LABELS <label>...] [TIMEOUT <s>])
# One GoogleTest executable; every test case becomes its own CTest test in its own process.
# Label "asan" or "tsan" also builds and runs the test in that sanitizer build. TIMEOUT (300 s by
# default) only ends a test that hangs: a sweep of many children, each bounded by its own alarm,
# takes many times its quiet time on a loaded machine.
function(quarn_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(QUARN_SANITIZER_LABEL AND NOT QUARN_SANITIZER_LABEL IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quarn_unity_build(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  # Test code is template-heavy and short-running: compiling it unoptimised halves the build,
  # while the libraries under test keep the build type's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(QUARN_SANITIZE STREQUAL "address")
    # The address sanitizer describes every global and string of the driver to its run-time in a
    # table of pointers; in a position-independent executable each pointer is a relocation, which
    # made up a third of each test's size. Fixed addresses make the table plain data.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  # The discovery script flattens a list of labels to its first element, so the labels are set
  # by a script that CTest runs after it, over the list of tests it discovered.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
       "if(DEFINED ${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# quarn_add_fuzz_target(<name> LIBS <lib>... [INCLUDES <dir>...])
# One fuzz target from the .cpp files of tests/fuzz/<name>/, which define LLVMFuzzerTestOneInput.
# In the fuzzer build it is a libFuzzer program (scripts/fuzz runs it). Elsewhere it is linked
# with a replay main and the CTest test Fuzz.<name> feeds it each file of tests/fuzz/<name>/corpus
# once, so an input that once crashed stays mended; it runs in the plain and address builds.
function(quarn_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES" ${ARGN})
  if(QUARN_SANITIZER_LABEL AND NOT QUARN_SANITIZER_LABEL MATCHES "^(asan|fuzz)$")
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz/${name})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name}Fuzz ${sources})
  target_link_libraries(${name}Fuzz PRIVATE ${ARG_LIBS} Threads::Threads)
  target_include_directories(${name}Fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/common
                             ${PROJECT_SOURCE_DIR}/tests/common
                             ${ARG_INCLUDES})
  if(QUARN_SANITIZE STREQUAL "fuzzer")
    target_link_options(${name}Fuzz PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT TARGET QuarnFuzzReplayMain)
    add_library(QuarnFuzzReplayMain OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/common/ReplayMain.cpp)
  endif()
  target_link_libraries(${name}Fuzz PRIVATE QuarnFuzzReplayMain)
  add_test(NAME Fuzz.${name} COMMAND ${name}Fuzz ${dir}/corpus)
  set_tests_properties(Fuzz.${name} PROPERTIES LABELS "fuzz;asan" TIMEOUT 300)
endfunction()

# quarn_compile_locales(<target> <custom target> <comment> <locale>...)
# Compiles each <language>.<charset> locale, or <language>.<name>:<charmap>, (the `locales`
# package's sources) into
# ${PROJECT_BINARY_DIR}/locales once, under <custom target>, before <target> builds, and sets
# QUARN_LOCALES_DIR in the caller's scope: the folder to give as LOCPATH. Empty when localedef
# is missing or <target> does not exist.
function(quarn_compile_locales target custom_target comment)
  find_program(QUARN_LOCALEDEF localedef)
  set(QUARN_LOCALES_DIR "" PARENT_SCOPE)
  if(NOT QUARN_LOCALEDEF OR NOT TARGET ${target})
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/locales)
  if(NOT TARGET ${custom_target})
    set(outputs "")
    set(commands "")
    foreach(entry IN LISTS ARGN)
      # <locale>:<charmap> where the locale's name is not its character map's (vi_VN.TCVN).
      string(REGEX REPLACE ":.*$" "" locale ${entry})
      string(REGEX MATCH "^[^.]+" language ${locale})
      string(REGEX REPLACE "^[^.]+\\." "" charset ${locale})
      if(entry MATCHES ":")
        string(REGEX REPLACE "^[^:]*:" "" charset ${entry})
      endif()
      list(APPEND outputs ${dir}/${locale}/LC_CTYPE)
      list(APPEND commands COMMAND ${QUARN_LOCALEDEF} -i ${language} -f ${charset}
                                   ${dir}/${locale})
    endforeach()
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      ${commands}
      COMMENT "${comment}")
    add_custom_target(${custom_target} DEPENDS ${outputs})
  endif()
  add_dependencies(${target} ${custom_target})
  set(QUARN_LOCALES_DIR ${dir} PARENT_SCOPE)
endfunction()

# quarn_turkish_locale(<target>)
# Compiles tr_TR.UTF-8 and tr_TR.ISO-8859-9 for <target> and sets QUARN_TURKISH_LOCPATH in the
# caller's scope (see quarn_compile_locales). Under these locales the C library's case folding
# keeps I and i apart; the second one's narrow text is not UTF-8.
function(quarn_turkish_locale target)
  quarn_compile_locales(${target} QuarnTurkishLocale
    "Compiling the tr_TR.UTF-8 and tr_TR.ISO-8859-9 locales for the tests under a Turkish locale"
    tr_TR.UTF-8 tr_TR.ISO-8859-9)
  set(QUARN_TURKISH_LOCPATH ${QUARN_LOCALES_DIR} PARENT_SCOPE)
endfunction()

# quarn_narrow_locales(<target>)
# Compiles locales whose character sets are legacy ones for <target> and sets
# QUARN_NARROW_LOCPATH in the caller's scope (see quarn_compile_locales): GB18030, Big5-HKSCS,
# KOI8-U and KOI8-R, which ICU converts under names of its own; EUC-JP, EUC-TW and Big5-HKSCS,
# whose ICU tables differ from the C library's; ISO-8859-1, whose ICU substitute no one sees;
# EUC-KR, which the C library writes one way for some characters; TIS-620, which ICU takes as
# windows-874; TCVN5712-1, PT154, ARMSCII-8, GEORGIAN-PS, RK1048 and KOI8-T, which ICU lacks and
# the C library converts; NEXTSTEP, which neither converts.
function(quarn_narrow_locales target)
  quarn_compile_locales(${target} QuarnNarrowLocales
    "Compiling locales of legacy character sets for the narrow-text tests"
    zh_CN.GB18030 zh_HK.BIG5-HKSCS uk_UA.KOI8-U kk_KZ.PT154 ja_JP.EUC-JP en_US.ISO-8859-1
    zh_TW.EUC-TW ru_RU.KOI8-R ko_KR.EUC-KR th_TH.TIS-620 vi_VN.TCVN:TCVN5712-1
    hy_AM.ARMSCII-8 ka_GE.GEORGIAN-PS kk_KZ.RK1048 tg_TJ.KOI8-T en_US.NEXTSTEP)
  set(QUARN_NARROW_LOCPATH ${QUARN_LOCALES_DIR} PARENT_SCOPE)
endfunction()
