// MainUnit holds TMainForm, the logout window; both keep the names the window's contract fixes.
// The window lists the users of USER_REGISTRY and forces one of them to log out.
#include "ui/MainUnit.h"

#include "boxes/MessageBox.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"
#include "db/SqlQuery.h"
#include "ui/ActionWait.h"
#include "ui/DataSource.h"
#include "ui/FormComponents.h"
#include "ui/HandlerBoundary.h"
#include "ui/WaitCursor.h"
#include "ui_MainUnit.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

TMainForm* MainForm = nullptr;

namespace {

/// The section of the profile that describes the application's database.
const QString kProfileSection = QStringLiteral("FBDOCUMENTCONNECTION");
/// The list always reads as the database owner, whatever the profile says.
const QString kListUser = QStringLiteral("SYSDBA");
const QString kListPassword = QStringLiteral("plumbtide");
const QString kListStatement = QStringLiteral("select * from USER_REGISTRY");
/// How long closing the connections may take at the program's end; a step stopped by
/// the ending takes at most half a second before it, and the whole ending two seconds.
constexpr std::chrono::milliseconds kEndingCloseTime{1000};

/// Tahoma 11 px, as the window is laid out (Designer keeps fonts in points only, hence
/// here). Tahoma has no Japanese: that comes from the first installed of Windows' own
/// families, newest first, or Noto Sans CJK JP elsewhere, which also draws the Latin
/// letters where Tahoma is missing.
QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Meiryo UI"),
                      QStringLiteral("Yu Gothic UI"), QStringLiteral("MS UI Gothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(11);
    return font;
}

} // namespace

TMainForm::TMainForm(QString profilePath, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TMainForm>()),
      m_profilePath(std::move(profilePath))
{
    // Set before the children exist, so that they measure their text in this font and
    // the window is laid out once.
    setFont(windowFont());
    m_ui->setupUi(this);
    // Before the components, whose navigator's buttons it guards.
    m_wait = new ActionWait(this);
    createComponents();

    // A label grows to its text, as the designed one does: with the system's Japanese
    // family the caption may need a pixel or two more than the 80 it was laid out for.
    // Measured to where its ink ends, which may lie past the last glyph's advance.
    QLabel* label = m_ui->Label1;
    const int inked = label->fontMetrics().tightBoundingRect(label->text()).right() + 1;
    label->resize(std::max({label->width(), label->sizeHint().width(), inked}), label->height());

    // Designer has no property for the role that autoFillBackground paints with.
    setBackgroundRole(QPalette::Button);

    // Centred by the client area: the frame is not known before the window manager has
    // decorated the window, and move() would place the frame's corner instead.
    if (const QScreen* desktop = screen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        desktop->availableGeometry()));
    }
    // The operator starts by looking at the list, not at the buttons above it.
    m_ui->DBGrid1->setFocus();

    connectAction(m_ui->EndButton, &TMainForm::EndButtonClick);
    connectAction(m_ui->ConnectionButton, &TMainForm::ConnectionButtonClick);
    connectAction(m_ui->ShowDataButton, &TMainForm::ShowDataButtonClick);
    connectAction(m_ui->ResetButton, &TMainForm::ResetButtonClick);
    // QLineEdit has no click signal, and entering the box by keyboard must not count.
    m_ui->EditUserName->installEventFilter(this);

    runGuarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    // Hidden while the window is still whole: hiding takes the focus from an open grid
    // editor, which writes its text into the list, whose signals reach this window.
    // QWidget's destructor would hide it only after this part of it, m_ui included, is
    // gone (an ending by SIGTERM with the editor open).
    hide();
}

void TMainForm::connectAction(QAbstractButton* button, void (TMainForm::*handler)(QObject*))
{
    // Input is held back during a wait, but a press can still come another way (the
    // accessibility bridge presses buttons directly).
    m_wait->connectPress(button, [this, button, handler] { (this->*handler)(button); });
}

void TMainForm::waitOn(db::SqlConnection& connection, const std::function<void()>& call)
{
    m_wait->run(
        call, [&connection](db::CancelMode mode) { return connection.cancelCall(mode); },
        [&connection] { return connection.abandonOpening(); });
}

void TMainForm::readList(db::SimpleDataSet& list)
{
    // Read on the worker, shown here as the rows arrive; a reading that fails or is
    // cancelled leaves the list as it was.
    list.beginReading();
    bool succeeded = false;
    const auto end = qScopeGuard([&] { list.endReading(succeeded); });
    waitOn(list.connection(), [&] { list.readInBatches(); });
    succeeded = true;
}

void TMainForm::createComponents()
{
    const FormComponents stored = loadFormComponents();
    SQLConnection1 =
        new db::SqlConnection(QStringLiteral("SQLConnection1"), stored.profileConnection, this);
    SimpleDataSet1 =
        new db::SimpleDataSet(QStringLiteral("SimpleDataSet1"), stored.listConnection, this);
    SQLQuery1 = new db::SqlQuery(QStringLiteral("SQLQuery1"), SQLConnection1, this);
    DataSource1 = new DataSource(QStringLiteral("DataSource1"), SimpleDataSet1, this);
    DataSource1->setAutoEdit(stored.autoEdit);

    m_ui->DBGrid1->setDataSource(DataSource1, stored.gridColumns);
    for (auto signal : {&DataSource::reset, &DataSource::stateChanged})
        connect(DataSource1, signal, this, &TMainForm::updateNavigator);
    for (auto signal : {&DataSource::currentRowChanged, &DataSource::rowRemoved})
        connect(DataSource1, signal, this, &TMainForm::updateNavigator);
    connect(DataSource1, &DataSource::rowsInserted, this, &TMainForm::updateNavigator);
    const std::pair<NavigatorButton, std::function<void()>> steps[] = {
        {NavigatorButton::First, [this] { DataSource1->first(); }},
        {NavigatorButton::Prior, [this] { DataSource1->prior(); }},
        {NavigatorButton::Next, [this] { DataSource1->next(); }},
        {NavigatorButton::Last, [this] { DataSource1->last(); }},
        {NavigatorButton::Refresh, [this] { refreshList(); }},
    };
    for (const auto& [which, step] : steps)
        m_wait->connectPress(m_ui->DBNavigator1->button(which), step);
    updateNavigator();
}

void TMainForm::updateNavigator()
{
    m_ui->DBNavigator1->showPosition(DataSource1->active(), int(DataSource1->currentRow()),
                                     int(DataSource1->recordCount()));
}

void TMainForm::refreshList()
{
    // A cell still being typed into belongs to the row the refresh has to settle first.
    m_ui->DBGrid1->commitOpenEditor();
    const WaitCursor wait;
    DataSource1->refresh([this] { readList(*SimpleDataSet1); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->EditUserName && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_ui->EditUserName->rect().contains(mouse->position().toPoint())) {
            runGuarded([this, watched] { EditUserNameClick(watched); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormCreate(QObject* /*sender*/)
{
    // Nothing can be listed or reset before a connection exists.
    m_ui->ShowDataButton->setEnabled(false);
    m_ui->ResetButton->setEnabled(false);
}

void TMainForm::EndButtonClick(QObject* /*sender*/)
{
    // The connection is closed once the event loop has ended (releaseConnections()), with
    // the bound every ending has. Queued, so the click finishes first.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TMainForm::ConnectionButtonClick(QObject* /*sender*/)
{
    // Every connect starts from the file as it is now, so edits to it take effect.
    {
        // Ending the old attachment waits for the server too.
        const WaitCursor wait;
        waitOn(*SQLConnection1, [this] { SQLConnection1->close(); });
    }
    // Opening asks the operator nothing and takes the parameters exactly as loaded.
    SQLConnection1->params().clear();
    SQLConnection1->loadParamsFromIniFile(m_profilePath);
    SQLConnection1->setConnectionName(kProfileSection);
    {
        const WaitCursor wait;
        waitOn(*SQLConnection1, [this] { SQLConnection1->open(); });
    }
    if (SQLConnection1->connected()) {
        // The box comes first: the window behind it still shows the state before.
        showMessage(QStringLiteral("データベースに接続しました"));
        // Text of character set NONE has no encoding of its own: the list shows it in the
        // one the profile names for its connection, in which the user names are sent too.
        // A connect that failed leaves the list as it was.
        SimpleDataSet1->setNoneTextCharSet(
            SQLConnection1->params().value(QStringLiteral("ServerCharSet")));
        m_ui->DatabaseNameEdit->setText(SQLConnection1->params().value(QStringLiteral("Database")));
        m_ui->ShowDataButton->setEnabled(true);
        m_ui->ResetButton->setEnabled(true);
    }
    if (!SQLConnection1->connected())
        showMessage(QStringLiteral("データベースに接続できませんでした"));
}

void TMainForm::ShowDataButtonClick(QObject* /*sender*/)
{
    const QString database = m_ui->DatabaseNameEdit->text();
    db::SqlConnection& listConnection = SimpleDataSet1->connection();
    listConnection.params().setValue(QStringLiteral("Database"), database);
    listConnection.params().setValue(QStringLiteral("User_Name"), kListUser);
    listConnection.params().setValue(QStringLiteral("Password"), kListPassword);
    // The list's own parameters never come from the profile, but the time the operator
    // is willing to wait for a silent server does.
    listConnection.setTimeoutsFrom(SQLConnection1->params());

    const WaitCursor wait;
    // Once open, the list connection stays on its first database; the values just set
    // wait for the next opening, which comes only if its attachment is found lost
    // (server restarted or stopped, database shut down).
    waitOn(listConnection, [&] { listConnection.open(); });
    SimpleDataSet1->close();
    SimpleDataSet1->setCommandText(kListStatement);
    readList(*SimpleDataSet1);
}

void TMainForm::EditUserNameClick(QObject* /*sender*/)
{
    m_ui->EditUserName->setText(QString());
}

void TMainForm::setUserStatement(const QString& firstLine, const QString& userName)
{
    const QString parameter = QStringLiteral("user_name");
    SQLQuery1->clearSql();
    SQLQuery1->addSqlLine(firstLine);
    SQLQuery1->addSqlLine(QStringLiteral("where user_name=:user_name"));
    SQLQuery1->params().clear();
    SQLQuery1->params().createParam(db::FieldType::String, parameter, db::ParamDirection::Input);
    // Taken as typed: the database decides what matches, blanks and letter case included.
    SQLQuery1->paramByName(parameter).setAsString(userName);
}

void TMainForm::ResetButtonClick(QObject* /*sender*/)
{
    // Read once: the name looked up is the name logged out, whatever the box shows later.
    const QString userName = m_ui->EditUserName->text();
    setUserStatement(QStringLiteral("select user_name from user_registry "), userName);
    {
        const WaitCursor wait;
        waitOn(*SQLConnection1, [this] { SQLQuery1->open(); });
    }
    if (SQLQuery1->isEmpty()) {
        showMessage(QStringLiteral("ユーザー名が違います"));
        return;
    }

    setUserStatement(QStringLiteral("update user_registry set user_log_in=0 "), userName);
    {
        const WaitCursor wait;
        waitOn(*SQLConnection1, [this] { SQLQuery1->execSql(); });
    }
    refreshList();
}

void TMainForm::stopForEnding()
{
    m_wait->stopForEnding();
}

bool TMainForm::releaseConnections()
{
    // An attach let go by Esc touches neither connection when it returns, so both may
    // still be closed; a call left running at the end is still inside one of them.
    if (m_wait->callInConnectionLeftRunning())
        return false;
    std::promise<void> closing;
    std::future<void> closed = closing.get_future();
    db::SqlConnection* connections[] = {SQLConnection1, &SimpleDataSet1->connection()};
    // On a thread of its own, so that a server that does not answer is left behind once
    // the time is up; the thread uses the connections, so the window must then outlive it
    // (the program ends without destroying it).
    std::thread([connections, closing = std::move(closing)]() mutable {
        for (db::SqlConnection* connection : connections) {
            try {
                connection->close();
            } catch (const db::Error& e) {
                // The server goes on without this program; nothing is left to tell.
                std::fprintf(stderr, "tarnwick-logout: closing at the end: %s\n", e.what());
            }
        }
        closing.set_value();
    }).detach();
    return closed.wait_for(kEndingCloseTime) == std::future_status::ready &&
           !m_wait->callLeftRunning();
}
