// MainUnit holds TMainForm, the logout window; both keep the names the window's contract fixes.
// The window lists the users of USER_REGISTRY and forces one of them to log out.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TMainForm;
}
namespace db {
class SimpleDataSet;
class SqlConnection;
class SqlQuery;
} // namespace db
class DataSource;
class ActionWait;
class QAbstractButton;

class TMainForm : public QWidget
{
    Q_OBJECT

public:
    /// `profilePath` names the connection profile the window connects with.
    explicit TMainForm(QString profilePath, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Window handlers. Each receives the control that triggered it and runs behind the
    // error boundary, so whatever it throws ends in an error box.
    void FormCreate(QObject* sender);
    void EndButtonClick(QObject* sender);
    void ConnectionButtonClick(QObject* sender);
    void ShowDataButtonClick(QObject* sender);
    void EditUserNameClick(QObject* sender);
    void ResetButtonClick(QObject* sender);

    /// At the program's end, from outside the event loop (the session's end on Windows):
    /// stops the running step's call as any ending does.
    void stopForEnding();
    /// Closes both connections, within a second, unless a call left running at the end
    /// is still inside one of them. False when that was not done in time or a call left
    /// behind still runs (in a connection, or an attach let go by Esc): the program must
    /// then end without destroying the window.
    bool releaseConnections();

    // The window's database components, built from its stored definition and owned by it.
    db::SqlConnection* SQLConnection1 = nullptr; ///< the profile connection
    db::SimpleDataSet* SimpleDataSet1 = nullptr; ///< the list, with its own connection
    db::SqlQuery* SQLQuery1 = nullptr;           ///< lookup and logout, on SQLConnection1
    DataSource* DataSource1 = nullptr;           ///< feeds the grid and the navigator

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createComponents();
    /// Connects a button to a handler that runs only when no action is running.
    void connectAction(QAbstractButton* button, void (TMainForm::*handler)(QObject*));
    /// One step that waits on the database, run by m_wait: `call` on a worker thread,
    /// cancelled through `connection`. Rethrows what the call threw.
    void waitOn(db::SqlConnection& connection, const std::function<void()>& call);
    /// Reads the list's rows anew (waiting on its connection) and shows them.
    void readList(db::SimpleDataSet& list);
    void refreshList();
    /// Puts one of the two statements on a user name into SQLQuery1, with `userName`
    /// bound to its one parameter.
    void setUserStatement(const QString& firstLine, const QString& userName);
    void updateNavigator();

    std::unique_ptr<Ui::TMainForm> m_ui;
    QString m_profilePath;
    ActionWait* m_wait = nullptr;
};

/// The program's one logout window, set by main() for as long as the window exists.
extern TMainForm* MainForm;
