// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The program entry: one program that runs as kill, tyvar or tezzo by its invocation name.
#include "tyvar.h"
#include "finish.h"
#include "names.h"
#include "run_state.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

int tyvar_main(int argc, char **argv)
{
    RunState state = {};
    state.self_pid = getpid();
    state.arg_capacity = argc;
    if (argc == 0) {
        fputs("ERROR: could not determine own name.\n", stderr);
        finish(1);
    }
    const char *slash = strrchr(argv[0], '/');
    const char *name = slash ? slash + 1 : argv[0];

    state.personality = PERSONA_NONE;
    if (name[0] == 't') {
        // Selection runs walk every process; do it ahead of the load it may be fighting.
        setpriority(PRIO_PROCESS, state.self_pid, -20);
        if (strcmp(name, "tezzo") == 0)
            state.personality = PERSONA_TEZZO;
        if (strcmp(name, "tyvar") == 0)
            state.personality = PERSONA_TYVAR;
    } else if (strcmp(name, "kill") == 0) {
        state.personality = PERSONA_KILL;
    }

    switch (state.personality) {
    case PERSONA_TYVAR:
    case PERSONA_TEZZO:
        read_selection_args(argc, argv, &state);
        if (state.cgroup_text != nullptr || state.tree_pid != 0)
            run_unit(state);
        run_selection(state);
    case PERSONA_KILL:
        run_kill(argc, argv);
    default:
        fprintf(stderr, "ERROR: no \"%s\" support.\n", Masked(name).text);
        return 1;
    }
}
