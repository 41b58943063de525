// Where a failure in the window's code is caught and shown to the operator.
#include "ui/HandlerBoundary.h"

#include <cstdio>

void reportError(std::exception_ptr error) noexcept
{
    try {
        showErrorBox(error);
    } catch (const std::exception& e) {
        // The box itself could not be made (out of memory): the log is all that is left.
        std::fprintf(stderr, "tarnwick-logout: error box failed: %s\n", e.what());
    }
}
