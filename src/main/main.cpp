#include "shell/plugins/updater/trial_answer.h"
#include "src/main/app_main.h"

int main() {
  // An update on trial is answered before the program reads its environment or opens anything.
  velarind_answer_trial_start();
  app::app_main();
}
