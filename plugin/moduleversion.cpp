// Version of the module, shown by the host's --version.
extern "C" const char* kvModuleVersion() { return "0.1"; }
