#include "src/main/app_main.h"

int main() { app::app_main(); }
