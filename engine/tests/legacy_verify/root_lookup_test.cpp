#include "legacy_fixture.h"
