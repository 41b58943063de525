// Qt's own texts in the program's language: the buttons of Qt's boxes (the grid's delete
// question) and an edit box's context menu come out Japanese once the application is set
// up, whatever the system's language.
#include "app/Application.h"
#include "boxes/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

class TestQtTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void questionButtons();
    void editBoxMenu();
};

void TestQtTexts::initTestCase()
{
    // The program's set-up, as main() does it; the translation must be found.
    setUpApplication(*qApp);
    QVERIFY2(QCoreApplication::translate("QPlatformTheme", "Cancel") != QStringLiteral("Cancel"),
             "Qt's Japanese translation (qtbase_ja.qm) was not loaded");
}

void TestQtTexts::questionButtons()
{
    // The grid asks "レコードを削除しますか?" with askConfirmation; its buttons are read
    // while the box is up, then it is cancelled.
    QStringList buttons;
    QTimer::singleShot(0, [&buttons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text());
        box->reject();
    });
    QVERIFY(!askConfirmation(QStringLiteral("レコードを削除しますか?")));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));
}

void TestQtTexts::editBoxMenu()
{
    QLineEdit edit(QStringLiteral("suzuki"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text().section(u'\t', 0, 0));
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("元に戻す(&U)"), QStringLiteral("やり直す(&R)"),
                                 QStringLiteral("切り取り(&T)"), QStringLiteral("コピー(&C)"),
                                 QStringLiteral("貼り付け(&P)"), QStringLiteral("削除"),
                                 QStringLiteral("すべてを選択")}));
}

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
