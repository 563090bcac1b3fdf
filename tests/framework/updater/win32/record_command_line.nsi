; Stands in for the launcher's NSIS installer in the tests under Wine: records what NSIS itself made
; of its command line (whether /S made it silent, the folder that InstallDir or /D= gave it, and the
; whole line) in UTF-16LE to the file that KELMOR_TEST_INSTALLER_RECORD names, and quits before it
; shows anything. Built by makensis with the tests (OUTFILE names the program).
Unicode true
Target amd64-unicode
Name "Kelmor Update Recorder"
OutFile "${OUTFILE}"
InstallDir "C:\kelmor-default-folder"
RequestExecutionLevel user

Function .onInit
  ReadEnvStr $0 KELMOR_TEST_INSTALLER_RECORD
  StrCmp $0 "" done
  StrCpy $2 "no"
  IfSilent 0 +2
    StrCpy $2 "yes"
  FileOpen $1 "$0.part" w
  FileWriteUTF16LE $1 "silent: $2$\n"
  FileWriteUTF16LE $1 "folder: $INSTDIR$\n"
  FileWriteUTF16LE $1 "command line: $CMDLINE"
  FileClose $1
  ; In one step, so that the test never reads half of it.
  Rename "$0.part" "$0"
done:
  SetErrorLevel 0
  Quit
FunctionEnd

Section
SectionEnd
