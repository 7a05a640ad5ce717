// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The one record of the run's state, zero at start.
#include "tyvar.h"

RunState run_state;
