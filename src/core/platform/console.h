// The console the command-line tool talks to.
#ifndef BRANTEL_PLATFORM_CONSOLE_H_
#define BRANTEL_PLATFORM_CONSOLE_H_

namespace brantel {

// Whether the error stream is an interactive terminal (progress is shown there).
bool StderrIsTerminal();
// Whether the output stream is one (a live table is redrawn in place there).
bool StdoutIsTerminal();

// Makes the console take the program's UTF-8 output as UTF-8 (on Windows it
// would otherwise read it in the OEM code page). Nothing to do on POSIX.
void UseUtf8Console();

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_CONSOLE_H_
