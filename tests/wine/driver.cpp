// Looks at a Windows program from inside Wine for the end-to-end run: where its window
// is, and the clipboard's text after Ctrl+C. The clicks and key strokes themselves come
// from xdotool (input sent from inside Wine with SendInput did not reach Qt's window).
// One action per call, so the shell script that calls it reads as the steps of the
// scenario.
//
//   tw-wine-driver wait TITLE SECONDS      until a visible window has this caption
//   tw-wine-driver where TITLE FILE        "X Y" of that window's client area on the
//                                          screen into FILE (for xdotool, whose clicks
//                                          and keys reach Wine as real X input)
//   tw-wine-driver clipboard FILE          the clipboard's text into FILE, as UTF-8
//   tw-wine-driver ping TITLE SECONDS FILE for SECONDS, every half second, ask that window
//                                          whether it is alive (WM_NULL, as Windows' own
//                                          hung-window test does) and write each answer's
//                                          time in milliseconds into FILE, one per line;
//                                          fails when one takes a second or more
//
// Exit code 0 on success, 1 when the window is not found or an action fails, 2 on misuse.
// shellapi.h needs what windows.h defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND findWindow(const wchar_t* title)
{
    HWND window = FindWindowW(nullptr, title);
    return (window && IsWindowVisible(window)) ? window : nullptr;
}

bool writeUtf8(const wchar_t* file, const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    FILE* out = _wfopen(file, L"wb");
    if (!out)
        return false;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), out) == utf8.size();
    return std::fclose(out) == 0 && written;
}

bool saveClipboard(const wchar_t* file)
{
    if (!OpenClipboard(nullptr))
        return false;
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return writeUtf8(file, text);
}

/// Windows calls a window hung that has not read its messages for five seconds; the
/// window must answer well within that even while its action waits on the database.
bool pingWindow(const wchar_t* title, const int seconds, const wchar_t* file)
{
    HWND window = findWindow(title);
    if (!window)
        return false;
    std::wstring times;
    bool allAnswered = true;
    for (int i = 0; i < 2 * seconds; ++i) {
        const ULONGLONG sent = GetTickCount64();
        DWORD_PTR result = 0;
        const bool answered =
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
        const ULONGLONG took = GetTickCount64() - sent;
        allAnswered = allAnswered && answered && took < 1000;
        times += (answered ? std::to_wstring(took) : std::wstring(L"none")) + L"\n";
        if (took < 500)
            Sleep(DWORD(500 - took));
    }
    return writeUtf8(file, times) && allAnswered;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    const std::wstring action = argv[1];

    if (action == L"wait" && argc == 4) {
        const int tenths = 10 * _wtoi(argv[3]);
        for (int i = 0; i < tenths; ++i) {
            if (findWindow(argv[2]))
                return 0;
            Sleep(100);
        }
        return 1;
    }
    if (action == L"where" && argc == 4) {
        HWND window = findWindow(argv[2]);
        POINT origin{0, 0};
        if (!window || !ClientToScreen(window, &origin))
            return 1;
        return writeUtf8(argv[3], std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y)) ? 0
                                                                                                : 1;
    }
    if (action == L"clipboard" && argc == 3)
        return saveClipboard(argv[2]) ? 0 : 1;
    if (action == L"ping" && argc == 5)
        return pingWindow(argv[2], _wtoi(argv[3]), argv[4]) ? 0 : 1;
    return 2;
}
