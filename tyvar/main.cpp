// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The process entry of the multi-call program.
#include "finish.h"
#include "tyvar.h"

int main(int argc, char **argv)
{
    finish(tyvar_main(argc, argv));
}
