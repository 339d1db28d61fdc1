/* The program's side of the updater's trial start (trial_start.h): before a release takes the
   program's place, the updater starts it once with VELARIND_TRIAL_START set to a nonce of its
   choosing, and the release has to answer with exactly the line
   "velarind trial start <nonce>\n" on standard output and exit 0.

   `velarind_answer_trial_start` is the first thing a program's main does: when the variable is
   there it answers and ends the process, before the program opens a display or touches a
   folder; otherwise it returns at once. By then the loader has loaded (and, asked to, bound)
   everything the program needs and the start-up code has run, which is what the trial asks of
   the machine. Plain C, so that the small programs the tests offer as releases answer the same
   way as the program itself. */
#ifndef VELARIND_SHELL_PLUGINS_UPDATER_TRIAL_ANSWER_H
#define VELARIND_SHELL_PLUGINS_UPDATER_TRIAL_ANSWER_H

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define VELARIND_TRIAL_VARIABLE "VELARIND_TRIAL_START"
#define VELARIND_TRIAL_ANSWER "velarind trial start "

static inline void velarind_answer_trial_start(void) {
  const char* nonce = getenv(VELARIND_TRIAL_VARIABLE);
  if (nonce == NULL) return;
  /* One write of the whole line, so that the updater never sees half of it. */
  char line[sizeof VELARIND_TRIAL_ANSWER + 128];
  const size_t prefix = sizeof VELARIND_TRIAL_ANSWER - 1;
  const size_t length = strlen(nonce);
  if (length > sizeof line - prefix - 1) _exit(2);
  memcpy(line, VELARIND_TRIAL_ANSWER, prefix);
  memcpy(line + prefix, nonce, length);
  line[prefix + length] = '\n';
  ssize_t written;
  do written = write(STDOUT_FILENO, line, prefix + length + 1);
  while (written < 0 && errno == EINTR);
  _exit(written == (ssize_t)(prefix + length + 1) ? 0 : 1);
}

#endif
