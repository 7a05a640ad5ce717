# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Read by ctest after the discovered tests: the fork storms run alone.
set_tests_properties(Units.ForkStormsInAGroup Units.ForkStormAsATree PROPERTIES RUN_SERIAL TRUE)
