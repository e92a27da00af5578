// program/builtin_tables/builtin_class_groups.h
//
// What start-up registers of the built-in classes, in its order: the image's
// entry code calls RuntimeInitExternalClasses once, before it makes any
// object.
#pragma once

extern "C" {
// Start-up: the built-in classes, the global functions, the embedded plug-ins.
void RuntimeInitExternalClasses();
void CreateApplicationClass();
void CreateControlClasses();
}
