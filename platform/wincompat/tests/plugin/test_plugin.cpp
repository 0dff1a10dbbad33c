// A tiny loadable module for the loader tests.
extern "C" int WcTestPluginAnswer() { return 42; }
