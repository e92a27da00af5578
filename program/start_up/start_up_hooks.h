// program/start_up/start_up_hooks.h
//
// What start-up installs: every slot through which a lower floor of the
// runtime reaches a higher one is filled from one table, in
// start_up_hooks.cpp, at one of two moments.
#pragma once

enum class StartUpMoment {
    // Before the first ordinary static initialiser of the program runs.
    Load,
    // In the runtime initialisation that main calls first.
    RuntimeInitialisation,
};

// Fills every slot of the table that belongs to the moment, in table order.
void InstallStartUpHooks(StartUpMoment moment);
