// Ends the session for the program's window as Windows does at log-off, from inside Wine:
// WM_QUERYENDSESSION, then WM_ENDSESSION, each sent and waited for, with the time each
// took to be answered written out. Whether the process is then gone is for the caller
// to see.
//
//   tw-wine-endsession TITLE SECONDS FILE
//
// Exit code 0 when the window with caption TITLE answered both within SECONDS (or was
// gone before the second was answered: a process ending inside WM_ENDSESSION never
// answers it), 1 when it did not or was not found, 2 on misuse.
#include <cstdio>
#include <cwchar>
#include <string>
// shellapi.h needs what windows.h defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace {

struct Answer
{
    bool answered = false;
    ULONGLONG tookMs = 0;
};

Answer send(HWND window, UINT message, WPARAM wParam, int seconds)
{
    const ULONGLONG sent = GetTickCount64();
    DWORD_PTR result = 0;
    const bool answered = SendMessageTimeoutW(window, message, wParam, ENDSESSION_LOGOFF,
                                              SMTO_NORMAL, DWORD(seconds) * 1000, &result) != 0;
    return {answered, GetTickCount64() - sent};
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    const int seconds = _wtoi(argv[2]);
    HWND window = FindWindowW(nullptr, argv[1]);
    if (!window)
        return 1;
    const Answer query = send(window, WM_QUERYENDSESSION, 0, seconds);
    const Answer end = send(window, WM_ENDSESSION, TRUE, seconds);
    const bool gone = !IsWindow(window);
    FILE* out = _wfopen(argv[3], L"w");
    if (!out)
        return 1;
    std::fprintf(out, "query %s %llu ms, end %s %llu ms%s\n",
                 query.answered ? "answered" : "unanswered", query.tookMs,
                 end.answered ? "answered" : "unanswered", end.tookMs, gone ? ", window gone" : "");
    std::fclose(out);
    const bool inTime = query.answered && query.tookMs < ULONGLONG(seconds) * 1000 &&
                        (end.answered || gone) && end.tookMs < ULONGLONG(seconds) * 1000;
    return inTime ? 0 : 1;
}
