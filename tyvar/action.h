// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a run does to each process it selects.
#ifndef TYVAR_ACTION_H
#define TYVAR_ACTION_H

#include <stdint.h>

// Only asks whether the process can be signalled (listing), signals it, or sets its priority.
enum Action : int32_t { ACTION_NONE, ACTION_SIGNAL, ACTION_PRIORITY };

#endif
