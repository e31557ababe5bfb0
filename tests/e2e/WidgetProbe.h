#pragma once
// Run inside the program under test: tells the click helper what lies at a
// point of one of the program's windows. The helper sets VORKA_TEST_PROBE
// on the root window ("serial pid window x y", window coordinates); the
// process with that pid answers in VORKA_TEST_PROBED on the root:
// "serial 1 ready x y w h", the place of the deepest shown widget there,
// ready when it is shown, active and its window drawn; "serial 0 ..." when
// the window is not one of the toolkit's (the chart's).
namespace widgetprobe {
void start();
}
