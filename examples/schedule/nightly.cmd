@echo off
rem The nightly run on Windows, for a Task Scheduler task (task-scheduler.txt
rem makes it). Copy this file to the board's folder, where its configuration
rem is, and set TAVRO, CONFIGS, PREVIEW, FACE and REPORTS below to the
rem board's own.
rem
rem In that folder, each run:
rem  - keeps the log of the last eight runs: tavro.log holds this one,
rem    tavro.log.1 the one before, and so on up to tavro.log.7, the oldest;
rem  - writes a line with the date and time to tavro.log, then tavro's
rem    output, then its messages, if any;
rem  - makes the nightly page, bulletins\bulletins.html, of the reports
rem    named in REPORTS (never a wildcard), with the PC face FACE when that
rem    file is there and the browser's monospace face when it is not;
rem  - keeps the messages of this run alone in tavro.err too;
rem  - ends with 1 when tavro printed a message or the page was not made,
rem    so that a bad night shows as "Last Run Result 0x1" in Task
rem    Scheduler, and with 0 on a good night. tavro.exe itself always ends
rem    with 0, as the board's batch files expect.
setlocal
set TAVRO=C:\BBS\TAVRO\tavro.exe
set CONFIGS=MAIN.CFG
set PREVIEW=C:\BBS\TAVRO\tavro-preview.exe
set FACE=C:\BBS\TAVRO\Px_IBM_VGA8.ttf
set REPORTS=bulletins\calls.ans bulletins\posts.ans bulletins\uploads.ans bulletins\downloads.ans bulletins\ulkb.ans bulletins\dlkb.ans
rem The board's folder is this file's; a folder that cannot be made the
rem current one (a network path) ends the run with 2, before any file is
rem touched.
cd /d "%~dp0"
if not exist "%~nx0" exit /b 2
if exist tavro.log.6 move /y tavro.log.6 tavro.log.7 >nul
if exist tavro.log.5 move /y tavro.log.5 tavro.log.6 >nul
if exist tavro.log.4 move /y tavro.log.4 tavro.log.5 >nul
if exist tavro.log.3 move /y tavro.log.3 tavro.log.4 >nul
if exist tavro.log.2 move /y tavro.log.2 tavro.log.3 >nul
if exist tavro.log.1 move /y tavro.log.1 tavro.log.2 >nul
if exist tavro.log move /y tavro.log tavro.log.1 >nul
rem Expanded as this line runs: the date and time of the run itself. The
rem redirection stands first, so that a time ending in a digit is not read
rem as a handle number.
>tavro.log echo %DATE% %TIME%
"%TAVRO%" %CONFIGS% >>tavro.log 2>tavro.err
set FACEARG=
if exist "%FACE%" set FACEARG=--face "%FACE%"
"%PREVIEW%" --html %FACEARG% --output bulletins\bulletins.html -- %REPORTS% >>tavro.log 2>>tavro.err
set PAGE=%ERRORLEVEL%
type tavro.err >>tavro.log
for /f %%L in (tavro.err) do exit /b 1
if not "%PAGE%"=="0" exit /b 1
exit /b 0
