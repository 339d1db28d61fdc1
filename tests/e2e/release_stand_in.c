/* Test-only: the next release in the update tests, a real executable of this machine. It
   records that it ran: its process id, then its arguments, one a line, in the file that
   VELARIND_E2E_RELEASE_MARKER names. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* marker = getenv("VELARIND_E2E_RELEASE_MARKER");
  if (marker == NULL) return 2;
  FILE* out = fopen(marker, "w");
  if (out == NULL) return 1;
  fprintf(out, "%d\n", (int)getpid());
  for (int i = 0; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
  return fclose(out) == 0 ? 0 : 1;
}
