// On Windows the stop signals are the console's control events: Ctrl+C (SIGINT, 130),
// Ctrl+Break (taken as Ctrl+\ is on Linux, 131), the console window closed (as a closed
// terminal, SIGHUP, 129), and the user logging off or the system shutting down (as kill,
// SIGTERM, 143). There is no suspending.
#include "hosts/terminal/stop_signals.h"

#include <io.h>
#include <windows.h>

#include <csignal>

#include "hosts/terminal/stop_signal_handlers.h"
#include "hosts/terminal/terminal_console.h"

namespace kakka {

namespace {

constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kQuit = 3;
constexpr int kTerminate = 15;

// Set by the handler, so that a key read waiting for input wakes.
HANDLE g_wake = nullptr;
// How long a closing console waits for the run's own shutdown (the system ends the
// process itself a few seconds after the event).
constexpr DWORD kCloseGraceMilliseconds = 4000;

int signal_for(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return kInterrupt;
    case CTRL_BREAK_EVENT: return kQuit;
    case CTRL_CLOSE_EVENT: return kHangUp;
    default: return kTerminate;  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  const int signal = signal_for(event);
  restore_terminal();
  if (!stop_signals_remembered()) ExitProcess(static_cast<UINT>(128 + signal));
  note_stop_signal(signal);
  if (g_wake != nullptr) SetEvent(g_wake);
  // Returning from these ends the process at once: the run gets a moment to end in order.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(kCloseGraceMilliseconds);
  }
  return TRUE;
}

}  // namespace

void install_platform_stop_handlers() {
  g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool wait_for_input(int fd) {
  const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (input == INVALID_HANDLE_VALUE) return true;  // the read reports it
  for (;;) {
    if (interrupt_requested()) return false;
    switch (GetFileType(input)) {
      case FILE_TYPE_CHAR: {
        DWORD mode = 0;
        if (!GetConsoleMode(input, &mode)) return true;  // the null device, a printer port
        // A console's input handle is signalled while it holds input events.
        HANDLE waits[2] = {input, g_wake};
        const DWORD ready = WaitForMultipleObjects(g_wake != nullptr ? 2 : 1, waits, FALSE, INFINITE);
        if (interrupt_requested()) return false;
        if (ready == WAIT_OBJECT_0) return true;
        if (ready == WAIT_FAILED) return true;
        break;
      }
      case FILE_TYPE_PIPE: {
        // A pipe cannot be waited for: it is looked at a hundred times a second.
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
          return true;  // input, or its end or an error, which the read reports
        }
        if (g_wake != nullptr) {
          WaitForSingleObject(g_wake, 10);
        } else {
          Sleep(10);
        }
        break;
      }
      default:
        return true;  // a file or the null device never waits
    }
  }
}

}  // namespace kakka
