/* Test-only: a library that a test release needs and that no machine has installed. */
int velarind_e2e_absent(void) { return 0; }
