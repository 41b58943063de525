// The last bound on the program's end.
#include "ui/EndingDeadline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

/// Under the two seconds an ending may take, with room for the process to be reaped.
constexpr std::chrono::milliseconds kEndingDeadline{1800};

std::atomic_flag g_started; // clear until the first call

[[noreturn]] void endAtDeadline()
{
#ifndef _WIN32
    // Straight to the descriptor: a stream's lock might be what the program waits on.
    // (A Windows program of the desktop has no error output to write to.)
    static constexpr char kMessage[] =
        "tarnwick-logout: still ending 1.8 s after the request; ended without waiting\n";
    [[maybe_unused]] const auto written = ::write(2, kMessage, sizeof kMessage - 1);
#endif
    std::_Exit(0);
}

} // namespace

void startEndingDeadline()
{
    if (g_started.test_and_set())
        return;
    try {
        std::thread([] {
            std::this_thread::sleep_for(kEndingDeadline);
            endAtDeadline();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the ending's own bounds remain.
    }
}
