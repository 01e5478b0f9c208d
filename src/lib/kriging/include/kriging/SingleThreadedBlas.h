#pragma once

namespace morva {

/// Runs the optimised BLAS loaded in the process on the calling thread alone for as long as it
/// lives, and gives it back the number of threads it had. Kriging systems solved side by side on
/// OpenMP threads need it: each BLAS call would otherwise wake a pool of threads of its own
/// (which then spin, waiting for work, on the cores the other systems use). Nothing happens
/// where the BLAS has no such setting. Not nestable across threads: make one, around the
/// parallel region, on the thread that starts it.
class SingleThreadedBlas
{
public:
    SingleThreadedBlas();
    ~SingleThreadedBlas();
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

private:
    int m_previous = 0; // 0: nothing to give back
};

} // namespace morva
