// The program's entry point: brings up the logout window and runs until it is closed.
#include "app/Application.h"
#include "app/GuardedApplication.h"
#include "app/Termination.h"
#include "db/ProfileReader.h"
#include "ui/MainUnit.h"

#include <optional>

int main(int argc, char* argv[])
{
    GuardedApplication app(argc, argv);
    setUpApplication(app);
    quitOnTerminationRequest(app);

    std::optional<TMainForm> form(std::in_place, db::profilePath());
    MainForm = &*form;
    // The window closes its two connections when it goes; on Windows it must go before the
    // session's end message is answered.
    releaseBeforeExit(app, [&form] {
        MainForm = nullptr;
        form.reset();
    });
    form->show();
    const int exitCode = app.exec();
    MainForm = nullptr;
    form.reset();
    return exitCode;
}
