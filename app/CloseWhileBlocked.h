// The close box of the window while a message box is open over it.
#pragma once

class QWidget;

/// Makes the close box of `window` end the program while a modal box blocks the window,
/// as it does when no box is open: every event loop ends (QCoreApplication::exit), the
/// box's included. Qt drops a close request to a blocked window before any event reaches
/// it, so without this the program would go on until the box is answered. Where the
/// request cannot be seen (no X11 display) nothing is arranged.
void endOnCloseWhileBlocked(QWidget& window);
