// The application object that catches what an event's handling throws.
#include "app/GuardedApplication.h"

#include "boxes/ErrorBox.h"

#include <QThread>
#include <exception>

// Exceptions from any handler stop here instead of unwinding through Qt's event loop, and false
// reports the event as unhandled. The error box is shown only from the application's own thread;
// from another thread the exception_ptr is copied into a queued call to reach it.
bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (QThread::currentThread() == thread()) {
            showErrorBoxLater(error);
        } else {
            QMetaObject::invokeMethod(
                this, [error] { showErrorBoxLater(error); }, Qt::QueuedConnection);
        }
        return false;
    }
}
