// How the program ends when the desktop session or a terminal asks it to end.
#pragma once

#include <functional>

class QCoreApplication;

/// Makes a request from outside to end the program (SIGTERM or SIGINT where there are
/// signals) end the event loop instead, so that the window and its attachments close
/// the way they do after 終了 and the program exits with status 0. A second request
/// while the first is still waiting ends the program at once. Call once, before the
/// first connection; the arrangement lasts as long as `app`.
void quitOnTerminationRequest(QCoreApplication& app);

/// Runs `release` (which must not throw) where the system ends the process without
/// returning from the event loop: on Windows, when the session ends, Qt's last moment is
/// the handling of the session's end message, so `release` runs from aboutToQuit, on every
/// ending, and the process ends right after it, destroying nothing. Elsewhere the event
/// loop returns and nothing is arranged here.
void releaseBeforeExit(QCoreApplication& app, std::function<void()> release);
