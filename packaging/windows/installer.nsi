; The Windows installer: per user, without administrator rights, in Japanese. Installs the
; program folder under the user's own programs folder (or where the user chooses, which
; setup remembers), adds a Start-menu entry, optionally a desktop shortcut, and an entry
; in "Apps & features"; removes exactly what it installed and what the program's client
; library writes beside it.
;
; An upgrade first runs the installed version's uninstaller silently, so that no file of
; the old version stays. Setup and uninstall refuse while the program runs from the
; folder (a running .exe or DLL cannot be replaced or removed): with the pages, a box that
; says so; silently (/S), exit code 2 and nothing changed.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DOUTFILE=setup.exe -DFILES=install.nsh
;          -DUNFILES=uninstall.nsh -DSIZE_KB=n -DLICENSE_PAGE=notices.txt -DICON=icon.ico
;          installer.nsi
; A 64-bit installer for a 64-bit program: no 32-bit layer needed (Wine runs 32-bit
; programs only with its 32-bit part installed).
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define APPNAME "ログアウト処理"
!define EXE "tarnwick-logout.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarnwickLogout"
; The exit code of a setup or uninstall refused because the program runs.
!define EXIT_PROGRAM_RUNNING 2

Name "${APPNAME}"
OutFile "${OUTFILE}"
BrandingText "${APPNAME} ${VERSION}"
InstallDir "$LOCALAPPDATA\Programs\Tarnwick Logout"
; Where the installed version is: an upgrade goes there, not to the default folder.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Tarnwick logout tool"
VIAddVersionKey /LANG=0 "FileDescription" "${APPNAME} セットアップ"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT licence, the Tarnwick logout tool authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_LICENSEPAGE_TEXT_TOP "このプログラムと同梱ライブラリのライセンス (licenses フォルダーにも入ります)"
!define MUI_LICENSEPAGE_BUTTON "次へ(&N) >"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "内容を確認したら [次へ] を押してください。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_PAGE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckChosenFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"

LangString RUNNING_TEXT ${LANG_JAPANESE} "${APPNAME} が実行中です ($0)。$\r$\n${APPNAME} を終了してから [再試行] を押してください。"
LangString UNINSTALL_FAILED_TEXT ${LANG_JAPANESE} "インストール済みの ${APPNAME} を削除できませんでした ($0)。"
LangString SECTION_PROGRAM ${LANG_JAPANESE} "${APPNAME} (必須)"
LangString SECTION_DESKTOP ${LANG_JAPANESE} "デスクトップにショートカットを作成"
LangString SECTION_PROGRAM_DESC ${LANG_JAPANESE} "プログラム本体、スタート メニューのショートカット、アンインストーラー"
LangString SECTION_DESKTOP_DESC ${LANG_JAPANESE} "デスクトップに ${APPNAME} のショートカットを置きます"

; Whether the program runs from folder $0: Windows lets no one write to a running .exe.
; Sets the error flag when it does.
!macro RUNNING_FROM_FOLDER UN
Function ${UN}RunningFromFolder
    ClearErrors
    IfFileExists "$0\${EXE}" 0 free
    FileOpen $1 "$0\${EXE}" a
    IfErrors running
    FileClose $1
    free:
    ClearErrors
    Return
    running:
    SetErrors
FunctionEnd

; Waits, with the pages, until the program no longer runs from folder $0; silently, or
; when the user cancels, ends with EXIT_PROGRAM_RUNNING before anything was changed.
Function ${UN}RefuseWhileRunning
    retry:
    Call ${UN}RunningFromFolder
    IfErrors 0 done
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING_TEXT)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_PROGRAM_RUNNING}
    Quit
    done:
FunctionEnd
!macroend
!insertmacro RUNNING_FROM_FOLDER ""
!insertmacro RUNNING_FROM_FOLDER "un."

; A folder chosen on the page that holds a running copy of the program.
Function CheckChosenFolder
    StrCpy $0 $INSTDIR
    Call RefuseWhileRunning
FunctionEnd

Section "$(SECTION_PROGRAM)" SecProgram
    SectionIn RO
    ; The installed version's own uninstaller first, run in its folder (_?=) so that setup
    ; waits for it and learns its exit code; it leaves itself behind, removed after it.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCmp $0 "" fresh
    IfFileExists "$0\uninstall.exe" 0 fresh
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    IntCmp $1 0 +4
    MessageBox MB_OK|MB_ICONSTOP "$(UNINSTALL_FAILED_TEXT)" /SD IDOK
    SetErrorLevel 3
    Quit
    Delete "$0\uninstall.exe"
    RMDir "$0"
    fresh:

    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APPNAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tarnwick"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen (and so off in a silent install).
Section /o "$(SECTION_DESKTOP)" SecDesktop
    CreateShortcut "$DESKTOP\${APPNAME}.lnk" "$INSTDIR\${EXE}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

Function .onInit
    SetShellVarContext current
    ; The folder of the installed version, and the one chosen (/D= or remembered).
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCmp $0 "" +2
    Call RefuseWhileRunning
    StrCpy $0 $INSTDIR
    Call RefuseWhileRunning
    ; An upgrade keeps the desktop shortcut if the installed version made one.
    ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
    IntCmp $1 1 0 +2 +2
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(SECTION_PROGRAM_DESC)"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(SECTION_DESKTOP_DESC)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetShellVarContext current
    StrCpy $0 $INSTDIR
    Call un.RefuseWhileRunning
FunctionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${APPNAME}.lnk"
    ; Only the shortcut this setup made.
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
    IntCmp $0 1 0 +2 +2
    Delete "$DESKTOP\${APPNAME}.lnk"
    !include "${UNFILES}"
    ; What fbclient.dll writes beside itself after a lost connection.
    Delete "$INSTDIR\firebird.log"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files the user put there stay.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
