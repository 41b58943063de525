// The row navigator under the grid: five buttons moving through the listed users.
#pragma once

#include <QWidget>
#include <array>

class QToolButton;

enum class NavigatorButton
{
    First,
    Prior,
    Next,
    Last,
    Refresh
};

/// Which buttons may be pressed, in NavigatorButton order, for a list that is open or
/// closed, positioned on `currentRow` (0-based; clamped into the list) out of `rowCount` rows.
std::array<bool, 5> navigatorState(bool listOpen, int currentRow, int rowCount);

class DBNavigator : public QWidget
{
    Q_OBJECT

public:
    explicit DBNavigator(QWidget* parent = nullptr);

    /// Enables the buttons as navigatorState() gives them.
    void showPosition(bool listOpen, int currentRow, int rowCount);
    QToolButton* button(NavigatorButton which) const;

private:
    std::array<QToolButton*, 5> m_buttons{};
};
