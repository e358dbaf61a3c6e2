; The installer of zpack-cli for 64-bit Windows: zpack-cli.exe with its licence and manual in
; Program Files, the folder on the system PATH if wanted, and an uninstaller registered in
; Add/Remove Programs. The Windows build makes it (packaging/windows/CMakeLists.txt):
;   makensis -DVERSION=0.1.0 -DSTAGE=FOLDER -DOUTFILE=SETUP.exe -DPUBLISHER=... -DCOPYRIGHT=... zpack-cli.nsi
; where FOLDER holds zpack-cli.exe, LICENSE.txt, zpack-cli.txt and zpack-cli.ru.txt.
;
; Unattended: setup.exe /S [/NOPATH] [/D=FOLDER] installs (/NOPATH leaves PATH alone; /D, the
; last argument, another folder); "FOLDER\uninstall.exe" /S removes it again.

Unicode true
; The 64-bit stub: Program Files and the registry without redirection, and no 32-bit
; subsystem needed.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zpack-cli"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "zpack-cli ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\zpack-cli"
; A reinstall or an upgrade goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The installer speaks the language of Windows when it is Russian, English otherwise.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "zpack-cli"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "zpack-cli ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "${COPYRIGHT}"

LangString PathSection ${LANG_ENGLISH} "Add to the system PATH"
LangString PathSection ${LANG_RUSSIAN} "Добавить в системный PATH"
LangString PathUnreadable ${LANG_ENGLISH} "The system PATH was left as it is: it is missing, is not text, or is too long for this installer to change safely. To run zpack-cli by name, add $INSTDIR to it by hand."
LangString PathUnreadable ${LANG_RUSSIAN} "Системный PATH оставлен как есть: его нет, он не текст или слишком длинный, чтобы эта программа установки изменила его без риска. Чтобы запускать zpack-cli по имени, добавьте в него $INSTDIR вручную."
LangString PathLeft ${LANG_ENGLISH} "The system PATH was left as it is: it cannot be read whole. Remove $INSTDIR from it by hand."
LangString PathLeft ${LANG_RUSSIAN} "Системный PATH оставлен как есть: его не удаётся прочесть целиком. Уберите из него $INSTDIR вручную."
LangString PathNotWritten ${LANG_ENGLISH} "The system PATH could not be written."
LangString PathNotWritten ${LANG_RUSSIAN} "Не удалось записать системный PATH."

; The system PATH as read and written here.
Var PathValue    ; its text, unexpanded
Var PathType     ; 1 REG_SZ, 2 REG_EXPAND_SZ: written back as it was
Var PathLength
Var PathPos
Var PathElement
Var PathMore     ; 1 while another element follows the one just read
Var PathIndex
Var PathMatch    ; the index of the last element naming $INSTDIR, -1 for none
Var PathRest
Var PathWritten  ; elements written to PathRest so far
Var PathChar

; The PATH functions, for the installer (PREFIX "") and the uninstaller (PREFIX "un.").
!macro PathFunctions PREFIX

; Reads the system PATH into PathValue and PathType. Sets the error flag when it cannot be
; read whole and changed without loss: missing, another type than text, or so long that it
; and the install folder do not fit in the installer's strings (which would cut it short).
Function ${PREFIX}ReadSystemPath
    ; RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND: no data, only the type and the size
    ; in bytes, terminating NUL included.
    System::Call 'advapi32::RegGetValueW(p 0x80000002, w "${ENVIRONMENT_KEY}", w "Path", i 0x10000006, *i 0 r1, p 0, *i 0 r2) i .r0'
    ClearErrors
    ; (a string comparison: a failed call leaves "error", which is 0 as a number)
    ${If} $0 != 0
        SetErrors
        Return
    ${EndIf}
    StrCpy $PathType $1
    IntOp $2 $2 / 2
    StrLen $3 $INSTDIR
    IntOp $2 $2 + $3
    ; the value (NUL included), ";" and the folder, within the installer's string length
    ${If} $2 >= ${NSIS_MAX_STRLEN}
        SetErrors
        Return
    ${EndIf}
    ReadRegStr $PathValue HKLM "${ENVIRONMENT_KEY}" Path
FunctionEnd

; Writes PathValue as the system PATH with the type it had, and tells the running programs
; (Explorer, and through it every program started afterwards). Sets the error flag on failure.
Function ${PREFIX}WriteSystemPath
    ClearErrors
    ${If} $PathType = 2
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" Path $PathValue
    ${Else}
        WriteRegStr HKLM "${ENVIRONMENT_KEY}" Path $PathValue
    ${EndIf}
    ${If} ${Errors}
        DetailPrint "$(PathNotWritten)"
        Return
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; The next element of PathValue from PathPos (elements are separated by ";", and may be
; empty) into PathElement; PathMore is 1 when a ";" ended it.
Function ${PREFIX}NextPathElement
    StrCpy $PathElement ""
    StrCpy $PathMore 0
    ${DoWhile} $PathPos < $PathLength
        StrCpy $PathChar $PathValue 1 $PathPos
        IntOp $PathPos $PathPos + 1
        ${If} $PathChar == ";"
            StrCpy $PathMore 1
            ${Break}
        ${EndIf}
        StrCpy $PathElement "$PathElement$PathChar"
    ${Loop}
FunctionEnd

; PathMatch: the index of the last element of PathValue that names $INSTDIR (as Windows
; compares names: case aside, with or without a closing "\"), -1 for none.
Function ${PREFIX}FindInstDirInPath
    StrCpy $PathMatch -1
    StrLen $PathLength $PathValue
    ${If} $PathLength = 0
        Return
    ${EndIf}
    StrCpy $PathPos 0
    StrCpy $PathIndex 0
    ${Do}
        Call ${PREFIX}NextPathElement
        ${If} $PathElement == $INSTDIR
        ${OrIf} $PathElement == "$INSTDIR\"
            StrCpy $PathMatch $PathIndex
        ${EndIf}
        IntOp $PathIndex $PathIndex + 1
    ${LoopWhile} $PathMore = 1
FunctionEnd

; Takes the element PathMatch out of PathValue with one separator, and leaves every other
; element and separator as it was: "A;B;" with ";DIR" added and taken out again is "A;B;".
Function ${PREFIX}RemovePathElement
    StrCpy $PathRest ""
    StrCpy $PathWritten 0
    StrLen $PathLength $PathValue
    StrCpy $PathPos 0
    StrCpy $PathIndex 0
    ${Do}
        Call ${PREFIX}NextPathElement
        ${If} $PathIndex <> $PathMatch
            ${If} $PathWritten > 0
                StrCpy $PathRest "$PathRest;"
            ${EndIf}
            StrCpy $PathRest "$PathRest$PathElement"
            IntOp $PathWritten $PathWritten + 1
        ${EndIf}
        IntOp $PathIndex $PathIndex + 1
    ${LoopWhile} $PathMore = 1
    StrCpy $PathValue $PathRest
FunctionEnd

; Takes $INSTDIR off the system PATH if this program put it there (AddedToPath in its
; uninstall key), and forgets that it did.
Function ${PREFIX}TakeInstDirOffPath
    ClearErrors
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" AddedToPath
    ${If} ${Errors}
    ${OrIf} $0 <> 1
        Return
    ${EndIf}
    Call ${PREFIX}ReadSystemPath
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathLeft)" /SD IDOK
        DetailPrint "$(PathLeft)"
        Return
    ${EndIf}
    Call ${PREFIX}FindInstDirInPath
    ${If} $PathMatch >= 0
        Call ${PREFIX}RemovePathElement
        Call ${PREFIX}WriteSystemPath
        ${If} ${Errors}
            Return
        ${EndIf}
    ${EndIf}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" AddedToPath
FunctionEnd

!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

Section "zpack-cli" SectionProgram
    SectionIn RO
    SetOutPath $INSTDIR
    File "${STAGE}\zpack-cli.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\zpack-cli.txt"
    File "${STAGE}\zpack-cli.ru.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "zpack-cli"
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
    ; In KiB: the files above (the uninstaller, some 50 KiB, aside).
    SectionGetSize ${SectionProgram} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

; Appends ";$INSTDIR" to the system PATH unless an element names it already; what was
; appended is noted, so that the uninstaller takes it off again.
Section "$(PathSection)" SectionPath
    Call ReadSystemPath
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathUnreadable)" /SD IDOK
        DetailPrint "$(PathUnreadable)"
        Return
    ${EndIf}
    Call FindInstDirInPath
    ${If} $PathMatch >= 0
        Return
    ${EndIf}
    ${If} $PathValue == ""
        StrCpy $PathValue $INSTDIR
    ${Else}
        StrCpy $PathValue "$PathValue;$INSTDIR"
    ${EndIf}
    Call WriteSystemPath
    ${IfNot} ${Errors}
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" AddedToPath 1
    ${EndIf}
SectionEnd

; Reinstalled without the PATH section: what an earlier install added comes off again.
Section "-PathLeftOut"
    ${IfNot} ${SectionIsSelected} ${SectionPath}
        Call TakeInstDirOffPath
    ${EndIf}
SectionEnd

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NOPATH" $1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SectionPath}
    ${EndIf}
FunctionEnd

; The files by name, and the folder only once empty: $INSTDIR is wherever the administrator
; chose, and may hold other files.
Section "Uninstall"
    Call un.TakeInstDirOffPath
    Delete "$INSTDIR\zpack-cli.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\zpack-cli.txt"
    Delete "$INSTDIR\zpack-cli.ru.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
