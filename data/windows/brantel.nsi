; The Windows installer: brantel.exe and brantel-cli.exe, for the current
; user without administrator rights (the default, also when silent: /S), or
; for all users (/AllUsers, or the choice on the first page). The uninstaller
; removes the program and its entries and leaves the user's data files,
; settings and commissioning log where they are.
; makensis -DVERSION=x.y.z -DSTAGE=dir -DOUTFILE=file brantel.nsi; STAGE
; holds the two programs, README.txt and the licences/ folder.
; A 64-bit installer for the 64-bit programs (it needs no 32-bit layer).
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Brantel"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brantel"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "Brantel"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!define MUI_ICON "${STAGE}\brantel.ico"
!define MUI_UNICON "${STAGE}\brantel.ico"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\README.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Chinese first: it is the language unless Windows' own is English, as for
; the window.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The Start-menu entry in the window's language.
LangString ShortcutName ${LANG_SIMPCHINESE} "Brantel 太阳能路灯控制器配置"
LangString ShortcutName ${LANG_ENGLISH} "Brantel charge controller setup"
LangString ShortcutComment ${LANG_SIMPCHINESE} "通过串口配置太阳能路灯充放电控制器"
LangString ShortcutComment ${LANG_ENGLISH} "Configure solar street-light charge controllers"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "The Brantel developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "The Brantel developers"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Brantel" SecMain
  SetOutPath "$INSTDIR"
  File "${STAGE}\brantel.exe"
  File "${STAGE}\brantel-cli.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\licences"
  File /r "${STAGE}\licences\*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The entry's name is kept, so the uninstaller removes the same one.
  CreateShortCut "$SMPROGRAMS\$(ShortcutName).lnk" "$INSTDIR\brantel.exe" "" \
    "$INSTDIR\brantel.exe" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"
  WriteRegStr SHCTX "${UNINST_KEY}" "ShortcutName" "$(ShortcutName)"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "The Brantel developers"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\brantel.exe"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there goes; the data root, the settings and the
; log live in the user's own folders and stay.
Section "Uninstall"
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "ShortcutName"
  ${If} $0 != ""
    Delete "$SMPROGRAMS\$0.lnk"
  ${EndIf}
  Delete "$INSTDIR\brantel.exe"
  Delete "$INSTDIR\brantel-cli.exe"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
