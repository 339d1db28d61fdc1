// Entry point. Start-up lives in app_main; until the shell exists the program only starts and ends.
int main() { return 0; }
