// A tiny loadable module for the loader tests.
extern "C" int WcTestPluginAnswer() { return 42; }

// Who answers a call the module makes by name: the module's own definition, or one the program
// holds under the same name (the loader tests define one), depending on the order it binds in.
extern "C" int WcTestPluginWho() { return 1; }
extern "C" int WcTestPluginAsksWho() { return WcTestPluginWho(); }
