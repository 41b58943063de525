// The program's start-up: the application-wide settings every window relies on.
#include "app/Application.h"

#include "boxes/MessageBox.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

void setUpApplication(QApplication& app)
{
    // Only the application name: a display name would be appended to every window title on
    // X11, and the main window's caption must read exactly as designed.
    app.setApplicationName(applicationTitle());
    app.setQuitOnLastWindowClosed(true);

    // The window speaks Japanese whatever the system's language, and so do the parts Qt
    // draws itself: the buttons of its boxes, the edit boxes' context menu. Found beside
    // Qt's libraries (Windows: translations\ beside the program; Debian:
    // qt6-translations-l10n); without it those parts stay English.
    auto* translator = new QTranslator(&app); // lives as long as the application
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}
