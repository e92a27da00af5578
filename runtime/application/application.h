// runtime/application/application.h
//
// What the subsystems call of the application, in one include: its object
// and the state they read (application_state.h), and the guarded call
// through which application code is called, with the policy every exception
// meets that leaves it (runtime/exceptions/unhandled_exception_policy.h).
#pragma once

#include "runtime/application/application_state.h"
#include "runtime/exceptions/unhandled_exception_policy.h"
