// The close box while a box is open, where no X11 display is built in: Qt's own handling.
#include "app/CloseWhileBlocked.h"

void endOnCloseWhileBlocked(QWidget& /*window*/) {}
