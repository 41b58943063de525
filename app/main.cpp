// The program's entry point: brings up the logout window and runs until it is closed.
#include "app/Application.h"
#include "app/CloseWhileBlocked.h"
#include "app/GuardedApplication.h"
#include "app/Termination.h"
#include "db/ProfileReader.h"
#include "ui/EndingDeadline.h"
#include "ui/MainUnit.h"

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
