// A module that loads but exports no entry point.
extern "C" int larkspan_test_unrelated_symbol() {
  return 0;
}
