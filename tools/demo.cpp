// The demo program: the one application object, which the framework's entry point runs.
#include "app/demo_app.h"
#include "platform/platform.h"

DemoApp theApp;

int main(int argc, char** argv) { return platform_main(argc, argv); }
