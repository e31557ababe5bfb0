#pragma once

// Keeps the GL driver modules loaded so far mapped until exit. A window
// library that unloads the GL library at its shutdown takes the software
// driver with it, and the leak checker then counts the driver's own blocks
// as lost; sanitizer builds call this once a context exists.
void pinLoadedGlDrivers();
