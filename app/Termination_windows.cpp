// Ending on Windows: the session's end (log-off, shutdown) and nothing else from outside.
//
// Windows asks every window whether the session may end (WM_QUERYENDSESSION), then tells
// it that it ends (WM_ENDSESSION) and ends the process as soon as that message is
// answered: the event loop never runs again. Qt emits aboutToQuit while it handles that
// message, so what must happen before the process goes happens there, at once.
#include "app/Termination.h"

#include <QCoreApplication>
#include <utility>

void quitOnTerminationRequest(QCoreApplication& /*app*/) {}

void releaseBeforeExit(QCoreApplication& app, std::function<void()> release)
{
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [release = std::move(release)] { release(); });
}
