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
//   tw-wine-driver icon TITLE PROGRAM      whether that window's small and large icons
//                                          (WM_GETICON, else its class's) draw the same
//                                          pixels as PROGRAM's own icon IDI_ICON1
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

/// The icon Windows shows for the window in its title bar (small) or task bar and
/// Alt+Tab (large): the one set on the window, else its class's.
HICON windowIcon(HWND window, bool large)
{
    DWORD_PTR icon = 0;
    SendMessageTimeoutW(window, WM_GETICON, large ? ICON_BIG : ICON_SMALL, 0, SMTO_ABORTIFHUNG,
                        1000, &icon);
    if (!icon)
        icon = GetClassLongPtrW(window, large ? GCLP_HICON : GCLP_HICONSM);
    return reinterpret_cast<HICON>(icon);
}

/// The pixels of `icon` drawn at size x size on a grey background.
std::string iconPixels(HICON icon, int size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::string pixels;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, size, size};
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &all, grey);
        DeleteObject(grey);
        if (DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
            GdiFlush();
            pixels.assign(static_cast<const char*>(bits), size_t(size) * size * 4);
        }
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    return pixels;
}

/// Whether the window shows the program's own icon, at the sizes of the title bar and of
/// the task bar, and not Windows' generic one.
bool windowShowsProgramIcon(const wchar_t* title, const wchar_t* program)
{
    HWND window = findWindow(title);
    HMODULE image =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!window || !image)
        return false;
    bool same = true;
    for (const bool large : {false, true}) {
        const int size = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
        HICON own = static_cast<HICON>(LoadImageW(image, L"IDI_ICON1", IMAGE_ICON, size, size, 0));
        HICON shown = windowIcon(window, large);
        const std::string ownPixels = own ? iconPixels(own, size) : std::string();
        const std::string shownPixels = shown ? iconPixels(shown, size) : std::string();
        const bool match = !ownPixels.empty() && ownPixels == shownPixels;
        std::fwprintf(stderr, L"icon %dpx: %ls\n", size,
                      !own     ? L"the program has no IDI_ICON1"
                      : !shown ? L"the window has none"
                      : match  ? L"the program's"
                               : L"another one");
        same = same && match;
        if (own)
            DestroyIcon(own);
    }
    FreeLibrary(image);
    return same;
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
    if (action == L"icon" && argc == 4)
        return windowShowsProgramIcon(argv[2], argv[3]) ? 0 : 1;
    if (action == L"ping" && argc == 5)
        return pingWindow(argv[2], _wtoi(argv[3]), argv[4]) ? 0 : 1;
    return 2;
}
