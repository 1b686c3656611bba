// The console tool's library start: the installation root comes from the
// registry, and every command starts and stops the library around its calls.
#include "client_helpers.h"
#include "tessut.h"

int engineOpen() { return engineOpenAt(nullptr); }

EngineRun::EngineRun() : started_(engineOpen() == 0) {}

EngineRun::~EngineRun() { engineClose(); }
