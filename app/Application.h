// The program's start-up: the application-wide settings every window relies on.
#pragma once

class QApplication;

/// Prepares the application object before the first window is created.
void setUpApplication(QApplication& app);

/// Installs Qt's own Japanese translation (qtbase_ja) in `app`; false when it is not
/// installed, and Qt's own texts stay English. Part of setUpApplication.
bool loadQtTranslation(QApplication& app);
