// Keeps the audio system's own complaints off standard error while SDL probes it.
#pragma once

namespace kakka {

// Once per process; safe to call again. On Linux, ALSA's library writes its complaints
// (no card, no default device) straight to standard error: its error handler becomes one
// that says nothing. Windows' audio system says nothing there, so nothing is done.
void quiet_audio_system();

}  // namespace kakka
