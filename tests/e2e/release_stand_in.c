/* Test-only: the next release in the update tests, a real executable of this machine. It
   answers the updater's trial start as the program does, then records that it ran: its process
   id, the file the kernel executed (/proc/self/exe), then its arguments, one a line, in the
   file that VELARIND_E2E_RELEASE_MARKER names.

   Built a few more times as releases that a machine must refuse, each differing in one way:
   RELEASE_UNAWARE does not know the trial start and exits 0, RELEASE_SILENT never answers (as
   a program would that opens its window instead), RELEASE_CRASHES crashes at start, and linked
   to a library that is not installed it needs one this machine lacks. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "shell/plugins/updater/trial_answer.h"

int main(int argc, char** argv) {
#if defined(RELEASE_CRASHES)
  raise(SIGSEGV);
#elif defined(RELEASE_SILENT)
  for (;;) pause();
#elif !defined(RELEASE_UNAWARE)
  velarind_answer_trial_start();
#endif
  const char* marker = getenv("VELARIND_E2E_RELEASE_MARKER");
  if (marker == NULL) return 0;
  FILE* out = fopen(marker, "w");
  if (out == NULL) return 1;
  char executed[PATH_MAX] = "";
  const ssize_t length = readlink("/proc/self/exe", executed, sizeof executed - 1);
  if (length > 0) executed[length] = '\0';
  fprintf(out, "%d\n%s\n", (int)getpid(), executed);
  for (int i = 0; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
  return fclose(out) == 0 ? 0 : 1;
}
