// What only the tests call: the run-time's, the screen's and the text file's
// state as the program loads it (the host runs many programs in one process).
#pragma once

namespace platform {

void ResetRunTimeToProgramStart();
void ResetScreenToProgramStart();
void ResetTextFileToProgramStart();

}  // namespace platform
