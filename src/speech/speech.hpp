#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace lumenfold::speech {

// Waits 150 ms, then sends the voice-typing keys (Meta down, h click, Meta up) through a fresh
// input controller; runs on a thread of its own.
void launch_voice_typing(shell::App& app);
void voice_typing_thread(shell::App& app);

// Speech recognition is the phone app's: on this build it only answers.
inline constexpr const char* SPEECH_ANDROID_ONLY = "Speech to text is built into the Android app only";

} // namespace lumenfold::speech
