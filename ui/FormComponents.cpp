// The window's non-visual components as stored beside its layout.
#include "ui/FormComponents.h"

#include "db/Error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Throws db::Error when `name` is absent or not an object, so each lookup chained through it fails
// naming the member it missed.
QJsonObject member(const QJsonObject& parent, const char* name)
{
    const QJsonValue value = parent.value(QLatin1String(name));
    if (!value.isObject())
        throw db::Error(QStringLiteral("component definition: '%1' is missing").arg(name));
    return value.toObject();
}

// Only these two names are read; a missing or non-string value becomes an empty string rather than
// an error.
db::ConnectionSettings connectionSettings(const QJsonObject& stored)
{
    db::ConnectionSettings settings;
    settings.connectionName = stored.value(QLatin1String("ConnectionName")).toString();
    settings.driverName = stored.value(QLatin1String("DriverName")).toString();
    return settings;
}

} // namespace

FormComponents loadFormComponents(const QString& resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("component definition %1 not found").arg(resourcePath));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A text that does not parse gives a null document, so this one check also covers syntax
    // errors.
    if (!document.isObject())
        throw db::Error(QStringLiteral("component definition %1: %2")
                            .arg(resourcePath, parseError.errorString()));
    const QJsonObject root = document.object();

    FormComponents components;
    components.profileConnection = connectionSettings(member(root, "SQLConnection1"));
    // The list's settings sit one level deeper, inside SimpleDataSet1's Connection object.
    components.listConnection =
        connectionSettings(member(member(root, "SimpleDataSet1"), "Connection"));
    // A missing or non-boolean AutoEdit reads as true.
    components.autoEdit = member(root, "DataSource1").value(QLatin1String("AutoEdit")).toBool(true);
    for (const QJsonValue column :
         member(root, "DBGrid1").value(QLatin1String("Columns")).toArray()) {
        // An entry that is not an object reads as empty, still adding a column with empty names
        // and width 64.
        const QJsonObject stored = column.toObject();
        components.gridColumns.push_back(
            GridColumn{stored.value(QLatin1String("FieldName")).toString(),
                       stored.value(QLatin1String("Title")).toString(),
                       stored.value(QLatin1String("Width")).toInt(64)});
    }
    return components;
}
