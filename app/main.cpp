// The program's entry point: brings up the logout window and runs until it is closed.
#include "app/Application.h"
#include "app/CloseWhileBlocked.h"
#include "app/GuardedApplication.h"
#include "app/Termination.h"
#include "db/ProfileReader.h"
#include "ui/EndingDeadline.h"
#include "ui/MainUnit.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

/// Ends the process at once, destroying nothing: what a call left running uses (the
/// window's connections) stays valid until the process is gone.
[[noreturn]] void endWithoutCleanup(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace

int main(int argc, char* argv[])
{
    // X11's own event loop rather than GLib's. With GLib's, the X events Qt has read are
    // handled only when the event loop's wake-up flag is still set, and handing a posted
    // event (a worker's batch, an accessibility call) clears that flag: a close box that
    // arrived just then waited, unhandled, until the next X event came. Nothing here
    // needs GLib's loop.
    qputenv("QT_NO_GLIB", "1");
    GuardedApplication app(argc, argv);
    setUpApplication(app);
    quitOnTerminationRequest(app);

    std::optional<TMainForm> form(std::in_place, db::profilePath());
    MainForm = &*form;
    // Where the session's end ends the process without returning from the event loop
    // (Windows), the connections are let go there, with the same bounds.
    releaseBeforeExit(app, [&form] {
        startEndingDeadline();
        form->stopForEnding();
        if (!form->releaseConnections())
            endWithoutCleanup(0);
    });
    endOnCloseWhileBlocked(*form);
    form->show();
    const int exitCode = app.exec();
    startEndingDeadline();
    // Every ending comes here: closed within its bound, or left to the server.
    if (!form->releaseConnections())
        endWithoutCleanup(exitCode);
    MainForm = nullptr;
    form.reset();
    return exitCode;
}
