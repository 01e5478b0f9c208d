#pragma once

namespace korpotest {

// The system refusing threads, as when a process has used up its share: while one of these lives,
// the k-th thread started after it was made (1 = the next one) and every later one fail to start
// (std::thread throws std::system_error). The program's own thread start stands in for the
// system's, so the libraries under test run exactly the code they run when it really happens.
class ThreadStartFault
{
public:
    explicit ThreadStartFault(unsigned k);
    ~ThreadStartFault();
    ThreadStartFault(const ThreadStartFault&) = delete;
    ThreadStartFault& operator=(const ThreadStartFault&) = delete;
};

} // namespace korpotest
