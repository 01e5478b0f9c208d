# Helpers shared by every area of the build.

# morva_test_timeout(<seconds> <variable>)
# A test's time limit: <seconds>, longer in a sanitizer build (MORVA_TIMEOUT_SCALE), set in <variable>.
function(morva_test_timeout seconds variable)
  set(scale 1)
  if(MORVA_TIMEOUT_SCALE)
    set(scale ${MORVA_TIMEOUT_SCALE})
  endif()
  math(EXPR limit "${seconds} * ${scale}")
  set(${variable} ${limit} PARENT_SCOPE)
endfunction()

# morva_add_gtest(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...] [ENV <VAR=value>...]
#                 [EXHAUSTS_MEMORY])
# Builds a GoogleTest program into bin/ and registers each of its cases with ctest as "<name>.<Suite>.<Case>",
# run from bin/. The cases are listed when ctest runs (not at build time); listing needs no display, even
# for a program that makes a Qt application in its main (tests/common/OffscreenWhileListing.cpp), so
# `ctest -N` and `ctest -R` work on a plain terminal. EXHAUSTS_MEMORY: some case makes allocations fail on
# purpose; under AddressSanitizer they then fail as they would without it.
function(morva_add_gtest name)
  cmake_parse_arguments(ARG "EXHAUSTS_MEMORY" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/common/OffscreenWhileListing.cpp)
  if(ARG_EXHAUSTS_MEMORY)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/common/FailedAllocationsReturn.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest GTest::gtest_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  morva_test_timeout(600 timeout)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    TEST_LIST ${name}_TESTS
    EXTRA_ARGS --gtest_color=no
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    # A parameter without a printer would show in the case's name as its raw bytes (addresses,
    # padding): a name that changes from one listing to the next. The cases are named already.
    NO_PRETTY_VALUES
    # Generous: some cases build large models or solve large systems.
    PROPERTIES TIMEOUT ${timeout})
  # List-valued properties do not survive gtest_discover_tests' PROPERTIES: they are set on the listed
  # cases by a file ctest reads after the list.
  if(ARG_LABELS OR ARG_ENV)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${file} "if(${name}_TESTS)\n")
    if(ARG_LABELS)
      file(APPEND ${file} "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n")
    endif()
    if(ARG_ENV)
      file(APPEND ${file} "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENV}]==])\n")
    endif()
    file(APPEND ${file} "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# morva_share(<subdir> <file>...)
# Copies data files into share/<subdir> of the build tree at build time and installs them there.
function(morva_share subdir)
  set(outputs)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(fname ${f} NAME)
    set(out ${MORVA_SHARE_DIR}/${subdir}/${fname})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
      DEPENDS ${abs} VERBATIM)
    list(APPEND outputs ${out})
    install(FILES ${abs} DESTINATION ${CMAKE_INSTALL_DATADIR}/${subdir})
  endforeach()
  string(MAKE_C_IDENTIFIER "share_${subdir}" tgt)
  add_custom_target(${tgt} ALL DEPENDS ${outputs})
endfunction()

# morva_share_bin(<file>...)
# Copies data files that the system looks up in the application directory (bin/).
function(morva_share_bin)
  set(outputs)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(fname ${f} NAME)
    set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${fname})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
      DEPENDS ${abs} VERBATIM)
    list(APPEND outputs ${out})
    install(FILES ${abs} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  list(GET ARGN 0 first)
  string(MAKE_C_IDENTIFIER "bin_data_${first}" tgt)
  add_custom_target(${tgt} ALL DEPENDS ${outputs})
endfunction()

# morva_library(<name> [SHARED|STATIC] <src>...)
# A library target installed to lib/.
function(morva_library name)
  add_library(${name} ${ARGN})
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
                          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# morva_add_areas(<folder>...)
# Adds the named sub-folders of the current folder. A named folder without a CMakeLists.txt fails the
# configure step, and so does a sub-folder with one that is not named: an area is never dropped silently.
function(morva_add_areas)
  set(missing)
  foreach(area IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      list(APPEND missing ${area})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " text)
    message(FATAL_ERROR "Missing area folder(s) in ${CMAKE_CURRENT_SOURCE_DIR}: ${text} "
                        "(each needs a CMakeLists.txt; remove the name from the list if the area was dropped)")
  endif()
  if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    set(unlisted)
    foreach(child IN LISTS children)
      get_filename_component(folder ${child} DIRECTORY)
      if(NOT folder IN_LIST ARGN)
        list(APPEND unlisted ${folder})
      endif()
    endforeach()
    if(unlisted)
      list(JOIN unlisted ", " text)
      message(FATAL_ERROR "Folder(s) ${text} in ${CMAKE_CURRENT_SOURCE_DIR} are not in the list of its "
                          "CMakeLists.txt: add them there")
    endif()
  endif()
  foreach(area IN LISTS ARGN)
    add_subdirectory(${area})
  endforeach()
endfunction()

# ontobase_database(<target> OUTPUT <file.sqlite> SQL <content.sql>...)
# Builds an ontology database from the shared schema in share/ontobase, the given content files and the
# name-to-id relation pass; the file is rebuilt whenever one of its sources changes.
function(ontobase_database target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SQL" ${ARGN})
  set(sql_dir ${PROJECT_SOURCE_DIR}/share/ontobase)
  set(sources ${sql_dir}/schema.sql)
  foreach(f IN LISTS ARG_SQL)
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  list(APPEND sources ${sql_dir}/relations.sql)
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${sql_dir}/make_database.py ${ARG_OUTPUT} ${sources}
    DEPENDS ${sources} ${sql_dir}/make_database.py
    COMMENT "Building ontology database ${ARG_OUTPUT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

# morva_add_fuzz(<name> SOURCES <src>... [LIBS <lib>...] SEEDS <file|folder>... [RUNS <n>])
# Builds a fuzz driver (its sources define morvaFuzzOne, see tests/fuzz/FuzzDriver.h) and registers it with
# ctest: a bounded mutation loop over the seeds with a fixed random seed, <n> inputs (default 3000). The
# driver also has libFuzzer's entry point, so it links as a libFuzzer program without FuzzLoop.cpp.
function(morva_add_fuzz name)
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 3000)
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  add_executable(${name} ${ARG_SOURCES} ${dir}/FuzzEntry.cpp ${dir}/FuzzLoop.cpp)
  target_include_directories(${name} PRIVATE ${dir})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name}
           COMMAND ${name} -seed=1 -runs=${ARG_RUNS} -failures=${CMAKE_BINARY_DIR}/test-output/fuzz ${ARG_SEEDS}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  morva_test_timeout(600 timeout)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
endfunction()
