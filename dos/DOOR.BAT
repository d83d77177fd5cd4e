@ECHO OFF
REM The door batch of one node: GATE checks the caller's time first.
REM The BBS has written the caller's drop file into this directory.
CD \BBS\NODE1
GATE
REM 1: refused, LOOP has run; from 2 up: the gate did not run to its end
IF ERRORLEVEL 1 GOTO BACK
REM Admitted: the door step.
CALL \DOORS\MYDOOR\MYDOOR.BAT
:BACK
REM The batch ends here and the BBS takes the caller back.
