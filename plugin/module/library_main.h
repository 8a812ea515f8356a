#pragma once
// The module's life: start-up at load, the host's three calls and the release before unloading.
// The shared library's C exports (exports.cpp) call these.
namespace kv {

// Start-up code: creates the module-wide singletons (hidden) and sets the short date format.
void IniciarModulo();
bool moduloIniciado();

// Takes over the host's database session: attaches Database1 to the host's connection handle, applies
// the connection parameters the host left in the session table and selects the user's language.
void DBSync(void* handle);

// Opens the production window: modal (returns when it has been closed; the server clock is checked
// first) or modeless (returns at once; the window frees itself when closed).
void Ex_F_ProducaoAutomatizada(bool modal);

// Frees the singletons (and any production window still open) before the library is unloaded.
void LibExit();

// The clock check of a modal call: true when the server's and the workstation's clocks differ by at
// most 3 hours either way (both bounds included), compared to the millisecond.
bool relogiosCompativeis(double servidor, double local);

}  // namespace kv
