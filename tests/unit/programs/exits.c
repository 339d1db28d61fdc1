/* Test-only: the smallest real program of this machine, built twice (dynamically linked, and as
   a static position-independent executable) for the tests that read packages as programs. */
int main(void) { return 0; }
