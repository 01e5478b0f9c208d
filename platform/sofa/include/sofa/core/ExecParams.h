#pragma once

namespace sofa {
namespace core {

/// Parameters of an operation on a scene graph (the stand-in runs everything on one thread).
class ExecParams
{
public:
    static const ExecParams* defaultInstance()
    {
        static const ExecParams p;
        return &p;
    }
};

} // namespace core
} // namespace sofa
