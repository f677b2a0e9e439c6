; Velmora's Windows installer: per user (no administrator), a Start-menu entry, an
; uninstaller that removes exactly the files it installed (lists made from the staged
; folder by scripts/windows_package.sh). Defines: VERSION, STAGE, LISTS, OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "LogicLib.nsh"

Name "Velmora ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velmora"
InstallDirRegKey HKCU "Software\Velmora" "InstallDir"
Icon "${STAGE}\_internal\icon.ico"
UninstallIcon "${STAGE}\_internal\icon.ico"
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The OCR runtime is built with Microsoft's compiler and needs its C++ runtime, which is
; not ours to ship: without it the program runs, but cannot read scans.
Function CheckMsvcRuntime
  StrCpy $0 ""
  ${IfNot} ${FileExists} "$SYSDIR\msvcp140.dll"
    StrCpy $0 "$0 msvcp140.dll"
  ${EndIf}
  ${IfNot} ${FileExists} "$SYSDIR\vcruntime140.dll"
    StrCpy $0 "$0 vcruntime140.dll"
  ${EndIf}
  ${IfNot} ${FileExists} "$SYSDIR\vcruntime140_1.dll"
    StrCpy $0 "$0 vcruntime140_1.dll"
  ${EndIf}
  ${If} $0 != ""
    DetailPrint "缺少 Microsoft Visual C++ 运行库:$0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "缺少 Microsoft Visual C++ 运行库（$0 ）。$\r$\n$\r$\n没有它 Velmora 仍可运行，但无法识别扫描件（OCR）。$\r$\n请从 Microsoft 官方网站下载并安装“Microsoft Visual C++ Redistributable 2015-2022 (x64)”（vc_redist.x64.exe），然后重新启动 Velmora。" /SD IDOK
  ${EndIf}
FunctionEnd

Section "Velmora"
  SetShellVarContext current
  Call CheckMsvcRuntime
  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Velmora.lnk" "$INSTDIR\velmora.exe" "" "$INSTDIR\_internal\icon.ico"
  WriteRegStr HKCU "Software\Velmora" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\_internal\icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Settings and templates of an installed copy live in the user's folders, not here: they
; stay. A folder is removed only when nothing but our files was in it.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Velmora.lnk"
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Velmora"
SectionEnd
