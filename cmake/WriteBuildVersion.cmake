# Writes the build's version source (see MorvaBuildVersion.cmake), only when its text changes.
#   cmake -DOUTPUT=<file.cpp> -DDATE=<yyyy-MM-dd> [-DGIT=<git program>] -DSOURCE_DIR=<checkout> -P WriteBuildVersion.cmake
set(hash 000000000)
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse --verify -q HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND commit MATCHES "^[0-9a-fA-F]+$")
    string(TOLOWER "${commit}" commit)
    string(SUBSTRING "${commit}" 0 9 hash)
  endif()
endif()

set(text "// Generated when the library is built: the build's date and the checked-out revision.
#include \"core/BuildVersion.h\"

namespace morva {

const char* buildDate() { return \"${DATE}\"; }
const char* buildGitHash() { return \"${hash}\"; }

} // namespace morva
")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
