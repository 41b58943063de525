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
//   tw-wine-driver icon TITLE PROGRAM      whether that window's title bar on the screen
//                                          shows PROGRAM's own icon IDI_ICON1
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

/// A 32-bit top-down bitmap to draw into and read back.
class Canvas
{
public:
    Canvas(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool valid() const { return m_bits != nullptr; }
    HDC dc() const { return m_dc; }
    DWORD pixel(int x, int y) const
    {
        GdiFlush();
        return static_cast<const DWORD*>(m_bits)[y * m_width + x] & 0xFFFFFF;
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

/// Whether the title bar of the window, as it is on the screen, shows `icon` at the small
/// icon size: some square of the caption's corner holds exactly the pixels the icon gives
/// when drawn on the caption's colour there. (What the window's class holds cannot be
/// asked from another process under Wine, and Qt sets no icon on the window itself.)
bool captionShows(HWND window, HICON icon)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    const int size = GetSystemMetrics(SM_CXSMICON);
    const int width = 4 * size;
    const int height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + 4;
    Canvas caption(width, height);
    Canvas drawn(size, size);
    if (!caption.valid() || !drawn.valid())
        return false;
    HDC screen = GetDC(nullptr);
    BitBlt(caption.dc(), 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    for (int top = 0; top + size <= height; ++top) {
        for (int left = 0; left + size <= width; ++left) {
            // The icon's corner pixel is transparent: the caption's colour shows there.
            // A DIB pixel reads 0xRRGGBB.
            const DWORD colour = caption.pixel(left, top);
            HBRUSH background =
                CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
            RECT all{0, 0, size, size};
            FillRect(drawn.dc(), &all, background);
            DeleteObject(background);
            DrawIconEx(drawn.dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
            bool same = true;
            for (int y = 0; same && y < size; ++y) {
                for (int x = 0; same && x < size; ++x)
                    same = drawn.pixel(x, y) == caption.pixel(left + x, top + y);
            }
            if (same)
                return true;
        }
    }
    return false;
}

/// Whether the window's title bar shows the program's own icon IDI_ICON1, and not
/// Windows' generic one.
bool windowShowsProgramIcon(const wchar_t* title, const wchar_t* program)
{
    HWND window = findWindow(title);
    HMODULE image =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!window || !image) {
        std::fwprintf(stderr, L"%ls\n", !window ? L"no such window" : L"cannot read the program");
        return false;
    }
    const int size = GetSystemMetrics(SM_CXSMICON);
    HICON own = static_cast<HICON>(LoadImageW(image, L"IDI_ICON1", IMAGE_ICON, size, size, 0));
    HICON generic = LoadIcon(nullptr, IDI_APPLICATION);
    const bool showsOwn = own && captionShows(window, own);
    const bool showsGeneric = captionShows(window, generic);
    std::fwprintf(stderr, L"title bar, %d px: %ls\n", size,
                  !own           ? L"the program has no IDI_ICON1"
                  : showsOwn     ? L"the program's icon"
                  : showsGeneric ? L"Windows' generic icon"
                                 : L"neither the program's nor the generic icon");
    if (own)
        DestroyIcon(own);
    FreeLibrary(image);
    return showsOwn;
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
