# Helpers shared by every area of the build.

# morva_add_gtest(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...] [ENV <VAR=value>...])
# Builds a GoogleTest program into bin/ and registers it with ctest as one test.
function(morva_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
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
# A library target with the project's warnings, installed to lib/.
function(morva_library name)
  add_library(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
                          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# morva_add_subfolders()
# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order: each area owns
# its own sub-folder of tests/, bench/ and share/ without editing a shared list.
function(morva_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
