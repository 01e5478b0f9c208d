// _test: lets a script running inside a GoogleTest host report a failure into the host's current test, at
// the script's own file and line. The GoogleTest symbols come from the host program, which exports them:
// a copy of the framework inside the module would report into a test that never runs.
%module test

%include "morva_common.i"

%{
#include <gtest/gtest.h>
%}

%inline %{
void _add_failure_at(const std::string& file, unsigned int line, std::string message)
{
    ADD_FAILURE_AT(file.c_str(), static_cast<int>(line)) << message;
}
%}
