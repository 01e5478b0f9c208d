# morva_build_version(<target>)
# Adds to <target> a generated source that defines morva::buildDate() (the configure date, yyyy-MM-dd)
# and morva::buildGitHash() (the first nine hexadecimal digits of the checked-out commit, "000000000"
# outside a git checkout), declared in core/BuildVersion.h.
#
# The revision is read when the target is built, so a commit needs no new configure step. The source
# is rewritten only when its text changes, and the step that checks it runs only when git has
# recorded a change of the checked-out commit: a build where nothing changed rebuilds and relinks
# nothing, whatever happens on other branches. Switching branches changes HEAD, which configures
# again.
set(MORVA_BUILD_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WriteBuildVersion.cmake)

function(morva_build_version target)
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_BuildVersion.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_BuildVersion.stamp)

  find_package(Git QUIET)
  set(watched)
  set(git)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-dir --git-common-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE dirs ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
      set(git ${GIT_EXECUTABLE})
      string(REPLACE "\n" ";" dirs "${dirs}")
      list(GET dirs 0 git_dir)
      list(GET dirs 1 common_dir)
      list(APPEND watched ${git_dir}/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/HEAD)
      execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      RESULT_VARIABLE detached OUTPUT_VARIABLE ref ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(EXISTS ${git_dir}/logs/HEAD)
        # Every change of this checkout's commit (commit, reset, checkout, pull) is written to its
        # HEAD log, and nothing else is: commits on other branches of a shared repository are not.
        list(APPEND watched ${git_dir}/logs/HEAD)
      elseif(NOT detached)
        # The branch's commit is a file of its own, or a line of packed-refs until a commit writes
        # the file: its folder changes when the file comes or is replaced.
        get_filename_component(ref_dir ${common_dir}/${ref} DIRECTORY)
        list(APPEND watched ${ref_dir})
        foreach(f ${common_dir}/${ref} ${common_dir}/packed-refs)
          if(EXISTS ${f})
            list(APPEND watched ${f})
          endif()
        endforeach()
      endif()
    endif()
  endif()

  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DDATE=${date} -DGIT=${git} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${MORVA_BUILD_VERSION_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${MORVA_BUILD_VERSION_SCRIPT} ${watched}
    COMMENT "Checking the build's revision"
    VERBATIM)
  add_custom_target(${target}_build_version DEPENDS ${stamp})
  set_source_files_properties(${source} PROPERTIES GENERATED TRUE SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${source})
  add_dependencies(${target} ${target}_build_version)
endfunction()
