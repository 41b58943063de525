// Ending on Windows: the session's end (log-off, shutdown) and nothing else from outside.
//
// Windows asks every window whether the session may end (WM_QUERYENDSESSION), which Qt
// answers at once, then tells it that it ends (WM_ENDSESSION) and ends the process as
// soon as that message is answered: the event loop never runs again. Qt emits
// aboutToQuit while it handles that message, possibly inside the local loop of a
// database wait, so nothing may be destroyed there: the connections are let go, within
// their bound, and the process ends on the spot, as it would a moment later anyway.
// aboutToQuit comes on every other ending too, just before the event loop returns; the
// process ends there the same way.
#include "app/Termination.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <utility>

void quitOnTerminationRequest(QCoreApplication& /*app*/) {}

void releaseBeforeExit(QCoreApplication& app, std::function<void()> release)
{
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [release = std::move(release)] {
        release();
        std::fflush(nullptr);
        std::_Exit(0);
    });
}
