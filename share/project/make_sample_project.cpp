// Build-time tool: imports the sample solver deck through its model rules and writes the native
// model file that the sample project names.
//   make_sample_project <model rules> <model file>
#include <cstdio>
#include <exception>

#include "korpo/HumanBodyModel.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <model rules> <model file>\n", argv[0]);
        return 2;
    }
    try {
        morva::korpo::HumanBodyModel model;
        model.initSource(argv[1]);
        model.applySource();
        model.write(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
