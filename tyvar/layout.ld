/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* The code that kill never runs (the selection, a unit's run, the wait, the reporters) lies in a
   segment of its own, a page apart from the rest: the kernel maps the pages around each page a
   program touches, but never across a segment, so kill maps only the little code it runs. */
SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
  .text.runs :
  {
    EXCLUDE_FILE (*allocation.cpp.o *entry.cpp.o *finish.cpp.o *identity.cpp.o *kill.cpp.o *main.cpp.o
                  *numbers.cpp.o *personality.cpp.o *wait_schedule.cpp.o) *.cpp.o(.text .text.*)
  }
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
}
INSERT BEFORE .text;
