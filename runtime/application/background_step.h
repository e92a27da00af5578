// runtime/application/background_step.h
//
// The background step that long walks below the program (the database's
// result cursors, row by row) take, as compiled loops do at their heads.
// The program installs its step at start; without one the step does
// nothing.
#pragma once

using BackgroundStep = void (*)();
void RuntimeSetBackgroundStep(BackgroundStep step);
// Takes the installed step, if any.
void RuntimeTakeBackgroundStep();
