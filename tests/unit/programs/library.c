/* Test-only: a plain shared library of this machine, which a package must never be. */
int velarind_test_library_answer(void) { return 42; }
