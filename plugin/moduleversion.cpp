// Version of the module, shown by the host's --version and at its start.
#include <kv_version.h>

extern "C" const char* kvModuleVersion() { return KV_VERSION; }
