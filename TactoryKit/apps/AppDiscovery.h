#pragma once

// App discovery: the catalogue of running and recently used apps, and the resolution of an `app`
// argument to a running app. Stateless functions in the namespace AppDiscovery.

#include "AppCatalogue.h"
#include "AppResolution.h"
