// How a failure is told to the operator: the text derived from an error and its modal box.
#include "boxes/ErrorBox.h"

#include "boxes/MessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

/// The error box on screen and the messages it shows. Boxes live on the GUI thread only.
struct ShownErrors
{
    QPointer<QMessageBox> box;
    QStringList messages;

    void add(const QString& text)
    {
        if (messages.contains(text))
            return;
        messages.append(text);
        if (box)
            box->setText(messages.join(u'\n'));
    }
};

ShownErrors* g_shown = nullptr;
/// Errors waiting for the queued call that shows them.
QStringList g_pending;

void showTexts(QStringList texts)
{
    ShownErrors shown;
    // Errors waiting for a later box are shown now, in this one.
    for (const QString& text : std::exchange(g_pending, {}))
        shown.add(text);
    for (const QString& text : texts)
        shown.add(text);

    QMessageBox box(QApplication::activeWindow());
    prepareMessageBox(box, QMessageBox::Critical, shown.messages.join(u'\n'));
    box.setWindowModality(Qt::ApplicationModal);
    shown.box = &box;
    g_shown = &shown;
    struct Reset
    {
        ~Reset() { g_shown = nullptr; }
    } reset;

    // What an event handled inside the box throws ends at that event, in the application
    // object (app/GuardedApplication), and joins this box: nothing unwinds through exec().
    box.exec();
}

/// The message of the innermost error that `error` carries and that has one, else its own;
/// nullopt for an error that is no std::exception. The innermost one names the cause.
std::optional<QString> innermostMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        // A nested_exception made outside a handler holds nothing.
        const QString inner = nested && nested->nested_ptr()
                                  ? innermostMessage(nested->nested_ptr()).value_or(QString())
                                  : QString();
        return inner.isEmpty() ? QString::fromUtf8(e.what()) : inner;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString errorBoxText(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    QString text = innermostMessage(error).value_or(QStringLiteral("不明なエラーが発生しました"));
    // Everything sorting after "." (letters, digits, kana, kanji, "。") gets a closing
    // period; ")" and other low punctuation are left as the author wrote them.
    if (!text.isEmpty() && text.back() > QChar(u'.')) {
        text += u'.';
    }
    return text;
}

void showErrorBox(std::exception_ptr error)
{
    const QString text = errorBoxText(error);
    if (g_shown != nullptr) {
        g_shown->add(text);
        return;
    }
    showTexts({text});
}

void showErrorBoxLater(std::exception_ptr error) noexcept
{
    try {
        const QString text = errorBoxText(error);
        if (g_shown != nullptr) {
            g_shown->add(text);
            return;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            std::fprintf(stderr, "tarnwick-logout: error not shown: %s\n", qPrintable(text));
            return;
        }
        const bool first = g_pending.isEmpty();
        if (!g_pending.contains(text))
            g_pending.append(text);
        if (first) {
            QMetaObject::invokeMethod(
                app,
                [] {
                    // A box opened meanwhile has taken them already.
                    if (!g_pending.isEmpty())
                        showTexts({});
                },
                Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick-logout: error not shown: %s\n", e.what());
    }
}
