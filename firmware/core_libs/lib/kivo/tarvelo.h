#pragma once

// Start-up of the Tarvelo image: banner, boot mode, services and start-up hooks.

#include "core/base.h"
#include <version/version.h>

// Banner with the build's version record; "No build info" when it is null.
void tarvelo_print_version(const char* target, const Version* version);

// Starts every service of the service table, then every start-up hook.
void tarvelo_init_services(void);

// Prints banner and boot mode, starts services and hooks, "Startup complete".
void tarvelo_init(void);
