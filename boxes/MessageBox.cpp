// Modal message boxes in the program's look: its caption and a single OK button.
#include "boxes/MessageBox.h"

#include <QApplication>

QString applicationTitle()
{
    return QStringLiteral("Tarnwick");
}

void prepareMessageBox(QMessageBox& box, QMessageBox::Icon icon, const QString& text)
{
    box.setIcon(icon);
    box.setWindowTitle(applicationTitle());
    // Texts come from the database and the operator; never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

void showMessage(const QString& text)
{
    QMessageBox box(QApplication::activeWindow());
    prepareMessageBox(box, QMessageBox::NoIcon, text);
    box.exec();
}

bool askConfirmation(const QString& text)
{
    QMessageBox box(QApplication::activeWindow());
    prepareMessageBox(box, QMessageBox::Question, text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}
