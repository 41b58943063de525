// The smallest Qt Widgets program with a window and a button: the start-up yardstick.
// With --japanese its caption and button are Japanese in the logout window's font, chosen
// the way the window chooses it, which separates what loading a CJK font costs from what
// the logout window itself costs. --japanese-list asks for the same families as a plain
// list (Tahoma first, whether installed or not), as the window did before it chose.
#include "FirstPaint.h"
#include "ui/WindowFont.h"

#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool japanese = argc > 1 && std::strcmp(argv[1], "--japanese") == 0;
    const bool japaneseList = argc > 1 && std::strcmp(argv[1], "--japanese-list") == 0;
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    layout->addWidget(button);
    if (japanese || japaneseList) {
        QFont font;
        if (japaneseList) {
            font.setFamilies(windowFontFamilies());
            font.setPixelSize(kWindowFontPixelSize);
        } else {
            font = windowFont();
        }
        window.setFont(font);
        window.setWindowTitle(QStringLiteral("ログアウト処理"));
        button->setText(QStringLiteral("終了"));
    }
    window.resize(640, 480);
    new bench::FirstPaint(&window);
    window.show();
    return app.exec();
}
