// The version block of the library.
#pragma once

#define ORVI_FILE_VERSION "1.0.0.1"
#define ORVI_PRODUCT_VERSION "1.0.0.1"
#define ORVI_FILE_DESCRIPTION "Orvi DLL"
#define ORVI_INTERNAL_NAME "Orvi"
#define ORVI_ORIGINAL_FILE_NAME "Orvi.DLL"
