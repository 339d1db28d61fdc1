/* Test-only: the smallest real program of this machine, built twice (dynamically linked, and as
   a static position-independent executable) for the tests that read packages as programs. It
   answers the updater's trial start as the program does, so that it can be installed. */
#include "shell/plugins/updater/trial_answer.h"

int main(void) {
  velarind_answer_trial_start();
  return 0;
}
