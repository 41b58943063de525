// Where a failure in the window's code is caught and shown to the operator, so that no
// exception unwinds through Qt's frames and none ends the program. Every handler the
// window connects runs behind runGuarded; what Qt calls outside any handler (a paint, a
// model read) is caught at its event by app/GuardedApplication. Either way the error
// joins the one error box (see ErrorBox.h).
#pragma once

#include "boxes/ErrorBox.h"

#include <exception>
#include <utility>

/// Thrown by a step of an action when the program is to end meanwhile (the window closed,
/// a termination signal): the rest of the action is skipped and nothing is shown.
struct ProgramEnding
{
};

/// Shows `error` in the error box; anything failing on the way is written to the log.
/// Never throws.
void reportError(std::exception_ptr error) noexcept;

/// Runs `action`; any exception it raises ends in an error box (or in the one already on
/// screen) instead of unwinding into the Qt frames that called us.
template <class Action> void runGuarded(Action&& action) noexcept
{
    try {
        std::forward<Action>(action)();
    } catch (const ProgramEnding&) {
        // The ending is under way; an action cut short by it has nothing to report.
    } catch (...) {
        reportError(std::current_exception());
    }
}
