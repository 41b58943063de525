// How long the window's thread went without running its event loop: the longest time in
// which the window could neither repaint, answer the window manager's ping nor take a click.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace testsupport {

/// Measures from its construction for as long as it lives, on the thread that makes it.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_sinceTick.start();
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_tick.start(10);
    }
    qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

} // namespace testsupport
