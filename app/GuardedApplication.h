// The program's application object: the second line of defence behind runGuarded (see
// ui/HandlerBoundary.h), for code that Qt calls outside any handler.
#pragma once

#include <QApplication>

/// An event whose handling throws ends at the event, not in the event loop; the error is
/// shown with showErrorBoxLater. Errors of events handled on another thread are handed
/// to the GUI thread first.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;
};
