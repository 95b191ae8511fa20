// Texts of the start banner.
#pragma once

#define KOVRA_VERSION "v0.1.0"
#define KOVRA_RELEASE_DATE "15 Dec 2026"
#define KOVRA_DOC_ADDRESS "README.md of the KOVRA distribution"
