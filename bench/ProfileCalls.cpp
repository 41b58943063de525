// The profile connection's own calls without the window: "①接続" alone, or followed by
// the lookup and the update of "④ログアウト処理", so that bench/charsets can count their
// round trips from outside (the calls the process sends to the server).
#include "Cases.h"
#include "db/SqlConnection.h"
#include "db/SqlQuery.h"

#include <QCoreApplication>
#include <cstdio>

namespace bench {

int profileCallsCase(int argc, char** argv, const Options& options, bool logout)
{
    QCoreApplication app(argc, argv);
    db::ConnectionSettings settings;
    settings.params.setValue(QStringLiteral("Database"), QString::fromStdString(options.database));
    settings.params.setValue(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    settings.params.setValue(QStringLiteral("Password"), QStringLiteral("plumbtide"));
    if (!options.charset.empty())
        settings.params.setValue(QStringLiteral("ServerCharSet"),
                                 QString::fromStdString(options.charset));
    db::SqlConnection connection(QStringLiteral("SQLConnection1"), settings);
    connection.open();
    if (logout) {
        // Both statements run whether or not the name is found, as the round trips of a
        // logout that finds its user.
        const QString name = QStringLiteral("nobody");
        db::SqlQuery query(QStringLiteral("SQLQuery1"), &connection);
        query.setSql({QStringLiteral("select user_name from user_registry "),
                      QStringLiteral("where user_name=:user_name")});
        query.paramByName(QStringLiteral("user_name")).setAsString(name);
        query.open();
        query.setSql({QStringLiteral("update user_registry set user_log_in=0 "),
                      QStringLiteral("where user_name=:user_name")});
        query.paramByName(QStringLiteral("user_name")).setAsString(name);
        query.execSql();
    }
    connection.close();
    std::printf("done=1\n");
    return 0;
}

} // namespace bench
