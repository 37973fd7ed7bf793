#pragma once

#include "platform/os/clipboard.hpp"
#include "platform/os/input.hpp"
#include "platform/os/process.hpp"
#include "platform/os/screens.hpp"
#include "platform/os/system.hpp"
#include "platform/os/tcp_probe.hpp"
#include "platform/os/toasts.hpp"

namespace lumenfold::os {

// The operating-system facilities the program uses, handed in by the backend that main() picks
// (or by a test). None of them is owned here.
struct Os {
    Environment* env = nullptr;
    Folders* folders = nullptr;
    RandomSource* random = nullptr;
    Clock* clock = nullptr;
    InputSystem* input = nullptr;
    ScreenSystem* screens = nullptr;
    Clipboard* clipboard = nullptr;
    ProcessSystem* processes = nullptr;
    TcpProbe* tcp = nullptr;
    Toasts* toasts = nullptr;
};

} // namespace lumenfold::os
