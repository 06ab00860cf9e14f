# Makes the text files of the Windows zip, run as a script at build time:
#
#   cmake -DMODE=crlf -DIN=file -DOUT=file -P cmake/windows-docs.cmake
#       IN with CR LF line breaks, for Notepad and the like;
#   cmake -DMODE=kit -DIN=examples/example.cfg -DOUT=file -P ...
#       the example configuration with DOS-style directory separators and
#       a note for Windows, with CR LF line breaks.
#
# The files are read and written as bytes: the configuration's code page
# 437 characters stay single bytes.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(MODE STREQUAL "kit")
  string(FIND "${text}" "\ndlkb.ans\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "${IN}: no report name for download kilobytes")
  endif()
  string(SUBSTRING "${text}" 0 ${end} items)
  string(REPLACE "\ntemplates/\n" "\ntemplates\\\n" items "${items}")
  string(REPLACE "\nbulletins/\n" "\nbulletins\\\n" items "${items}")
  string(CONCAT text "${items}" "\ndlkb.ans\n" [=[

Everything after the last report name is ignored, so this note is safe here.

Run tavro.exe in the folder that holds this file: the paths above are
relative to it, and the six reports go to bulletins\ beside it. From a
command prompt in this folder:

    ..\tavro.exe example.cfg

Lines 2 and 3 are the bar settings: the byte 0xDB (the full block of code
page 437) glued to the text |09, and the byte 0xB0 (the light shade)
glued to |08. An editor that saves this file as UTF-8 turns each of them
into three bytes: keep it in code page 437 (or "ANSI"/Western as a last
resort, never UTF-8). Directories end in their separator; no path may
hold a blank (see ..\README.txt).
]=])
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
