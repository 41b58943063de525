// The row navigator under the grid: five buttons moving through the listed users.
#include "ui/DBNavigator.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace {

struct ButtonLook
{
    QStyle::StandardPixmap icon;
    const char16_t* caption;
};

/// In NavigatorButton order.
constexpr std::array<ButtonLook, 5> kButtons{{
    {QStyle::SP_MediaSkipBackward, u"最初の行"},
    {QStyle::SP_MediaSeekBackward, u"前の行"},
    {QStyle::SP_MediaSeekForward, u"次の行"},
    {QStyle::SP_MediaSkipForward, u"最後の行"},
    {QStyle::SP_BrowserReload, u"再表示"},
}};

} // namespace

std::array<bool, 5> navigatorState(bool listOpen, int currentRow, int rowCount)
{
    if (!listOpen) {
        return {false, false, false, false, false};
    }
    if (rowCount <= 0) {
        return {false, false, false, false, true};
    }
    const int row = std::clamp(currentRow, 0, rowCount - 1);
    const bool canGoBack = row > 0;
    const bool canGoOn = row < rowCount - 1;
    return {canGoBack, canGoBack, canGoOn, canGoOn, true};
}

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    // The navigator acts on the grid's current row; taking focus would pull it off the grid.
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        auto* button = new QToolButton(this);
        const QString caption = QString::fromUtf16(kButtons[i].caption);
        button->setIcon(style()->standardIcon(kButtons[i].icon, nullptr, button));
        button->setToolTip(caption);
        button->setAccessibleName(caption);
        button->setFocusPolicy(Qt::NoFocus);
        button->setEnabled(false);
        // Equal shares of the navigator, whatever the buttons' own size hints.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(button);
        m_buttons[i] = button;
    }
}

void DBNavigator::showPosition(bool listOpen, int currentRow, int rowCount)
{
    const std::array<bool, 5> enabled = navigatorState(listOpen, currentRow, rowCount);
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setEnabled(enabled[i]);
}

QToolButton* DBNavigator::button(NavigatorButton which) const
{
    return m_buttons[static_cast<std::size_t>(which)];
}
